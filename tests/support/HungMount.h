#pragma once

#include <QString>

namespace olto::test {

// A folder on which every look blocks, as on a network mount whose server has stopped answering:
// a FUSE file system whose server never answers. Looks under it (stat, open, a path walk) wait in
// the kernel until the object goes; then they fail ("Transport endpoint is not connected") and
// the threads they held come back. Needs root and /dev/fuse; `isEffective` says whether it worked.
//
// The mount lives in a mount namespace of the test process's own, so it is never seen outside the
// process and goes with it. A thread keeps the namespace it was started in: a test program that
// uses this calls `usePrivateMounts` before any thread exists, from a static initializer:
//   static const bool privateMounts = olto::test::HungMount::usePrivateMounts();
class HungMount {
public:
    static bool usePrivateMounts();

    // `folder` is created when missing.
    explicit HungMount(const QString &folder);
    ~HungMount();
    HungMount(const HungMount &) = delete;
    HungMount &operator=(const HungMount &) = delete;

    bool isEffective() const { return m_connection >= 0; }

private:
    QString m_folder;
    int m_connection = -1;
};

} // namespace olto::test
