#include <dlfcn.h>
#include <string>
#include <string_view>

#include "common/run_error.hpp"
#include "platform/shared_library.hpp"

namespace rill::platform {

namespace {

// dlerror()'s text without the file name it starts with, which the caller's text names.
std::string LoaderReason(std::string_view fileName) {
    const char* const error = ::dlerror();
    std::string_view text = error != nullptr ? error : "the loader gives no reason";
    if (text.starts_with(fileName) && text.substr(fileName.size()).starts_with(": ")) {
        text.remove_prefix(fileName.size() + 2);
    }
    return std::string(text);
}

} // namespace

SharedLibrary::SharedLibrary(const char* fileName, const char* description)
    : fileName_(fileName), description_(description) {}

void SharedLibrary::Load() {
    const std::scoped_lock lock(mutex_);
    if (handle_ != nullptr) {
        return;
    }
    // Global, as if the program were linked with it: libraries that the loaded one loads in
    // turn (ODBC drivers, for one) find its symbols and those of its dependencies.
    handle_ = ::dlopen(fileName_, RTLD_LAZY | RTLD_GLOBAL);
    if (handle_ == nullptr) {
        throw RunError(std::string("Cannot load ") + description_ + " " + fileName_ + ": " +
                       LoaderReason(fileName_));
    }
}

void* SharedLibrary::Address(const char* name) {
    Load();
    void* const address = ::dlsym(handle_, name);
    if (address == nullptr) {
        throw RunError(std::string("Cannot use ") + description_ + " " + fileName_ +
                       ": it has no function " + name);
    }
    return address;
}

} // namespace rill::platform
