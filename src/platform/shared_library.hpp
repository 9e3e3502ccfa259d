#pragma once

#include <mutex>
#include <type_traits>

// Client libraries that only some runs need (the PostgreSQL client, the ODBC driver manager,
// libcurl) are loaded by the run that needs them rather than with the program: each such
// library's functions are defined by us and forward to the library, loaded on first need.
namespace rill::platform {

// A shared library loaded by its file name (a soname such as "libpq.so.5") on first need and
// kept loaded until the process ends.
class SharedLibrary {
public:
    // `description` names the library in error texts, e.g. "the PostgreSQL client library".
    SharedLibrary(const char* fileName, const char* description);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // Never unloaded: code of the library may run until the process ends.
    ~SharedLibrary() = default;

    // Loads the library with its dependencies unless it is loaded already. Throws RunError
    // ("Cannot load <description> <file>: <reason>") when it cannot be loaded.
    void Load();

    // The address of the library's function `name`, loading the library first. Throws
    // RunError when the library cannot be loaded or lacks the function.
    template <typename Function> Function* Find(const char* name) {
        static_assert(std::is_function_v<Function>);
        // A function's address as the loader gives it, which POSIX lets a program call.
        return reinterpret_cast<Function*>(Address(name));
    }

private:
    void* Address(const char* name);

    const char* fileName_;
    const char* description_;
    std::mutex mutex_;
    void* handle_ = nullptr;
};

// The library's definition of `function` (a function we define to forward to the library),
// looked up in `library()` by `name` on the first call and kept.
template <auto& function, SharedLibrary& (*library)()> auto* LibraryFunction(const char* name) {
    using Function = std::remove_reference_t<decltype(function)>;
    static auto* const target = library().Find<Function>(name);
    return target;
}

} // namespace rill::platform
