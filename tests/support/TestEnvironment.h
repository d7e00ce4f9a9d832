#pragma once

#include <QString>
#include <QTemporaryDir>

namespace olto::test {

// Points HOME and the XDG folders at a fresh temporary tree for the life of the object, and
// resets the process-wide settings objects so they reopen there.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return m_dir.path(); }
    // Writes an Info.ini override (OLTO_INFO_INI) with these lines and reloads the bundle config.
    void setInfo(const QString &iniText);

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[6];
};

// Source tree path (tests read fixtures from it).
QString sourceDir();

// A bound of `ms` on a real-time wait for another program (a wait that is only there to end a
// hung test: the wait itself ends with the awaited event), scaled as the tests' limits are in a
// build whose instrumented code runs several times slower (OLTO_TEST_TIME_SCALE, set by the build).
int realTimeBound(int ms);

// Whether this build runs under AddressSanitizer: every allocation then records its whole stack
// and freed memory waits in quarantine, so neither a time nor the resident memory measured in it
// says anything of the program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool isAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool isAddressSanitized = true;
#else
constexpr bool isAddressSanitized = false;
#endif
#else
constexpr bool isAddressSanitized = false;
#endif

} // namespace olto::test
