#include "support/ReadOnlyFolder.h"

#include <QFile>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace olto::test {

namespace {
constexpr quint32 kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Raises or lowers the permission-override capabilities in this thread's effective set (they stay
// in the permitted set, so they can be raised again).
bool setOverrides(bool isOn)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    if (isOn)
        data[0].effective |= kOverrides & data[0].permitted;
    else
        data[0].effective &= ~kOverrides;
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr uid_t kNobody = 65534;
} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &path, mode_t mode) : m_path(path)
{
    const QByteArray native = QFile::encodeName(m_path);
    struct stat info {};
    if (geteuid() != 0 || ::stat(native.constData(), &info) != 0)
        return;
    m_owner = info.st_uid;
    m_group = info.st_gid;
    if (::chown(native.constData(), kNobody, kNobody) != 0 || ::chmod(native.constData(), mode) != 0)
        return;
    m_isEffective = setOverrides(false);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (geteuid() != 0)
        return;
    setOverrides(true);
    const QByteArray native = QFile::encodeName(m_path);
    [[maybe_unused]] const int owned = ::chown(native.constData(), m_owner, m_group);
    ::chmod(native.constData(), 0700);
}

} // namespace olto::test
