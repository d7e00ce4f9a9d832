#pragma once

#include <QCoreApplication>
#include <utility>

namespace olto {

// The one `T` of the process, made on first use and deleted as the application object is
// destroyed, before a GUI application tears down its windowing: what the instance holds (windows,
// their QML engines) ends while the platform it was made on is still there, instead of being left
// behind half torn down at exit. A use after that makes a new one. GUI thread.
template <typename T>
class ApplicationSingleton {
public:
    template <typename Make>
    static T &instance(Make make)
    {
        if (!s_instance) {
            s_instance = make();
            qAddPostRoutine(&destroy);
        }
        return *s_instance;
    }
    // None before the first use and after the application object went.
    static T *existing() { return s_instance; }

private:
    static void destroy() { delete std::exchange(s_instance, nullptr); }

    static inline T *s_instance = nullptr;
};

} // namespace olto
