#include "support/HungMount.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace olto::test {

namespace {
bool s_hasPrivateMounts = false;
} // namespace

bool HungMount::usePrivateMounts()
{
    // Mounts made from here on stay in this process's namespace: nothing propagates back.
    s_hasPrivateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return s_hasPrivateMounts;
}

HungMount::HungMount(const QString &folder) : m_folder(folder)
{
    if (!s_hasPrivateMounts || !QDir().mkpath(m_folder))
        return;
    const int connection = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (connection < 0)
        return;
    // Nobody reads the connection: the kernel's first request (INIT) is never answered, and every
    // request after it waits for that answer.
    const QByteArray options = "fd=" + QByteArray::number(connection) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("olto-hung", QFile::encodeName(m_folder).constData(), "fuse", MS_NOSUID | MS_NODEV,
                options.constData())
        != 0) {
        ::close(connection);
        return;
    }
    m_connection = connection;
}

HungMount::~HungMount()
{
    if (m_connection < 0)
        return;
    // Closing the connection aborts it: every look still waiting fails at once.
    ::close(m_connection);
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

} // namespace olto::test
