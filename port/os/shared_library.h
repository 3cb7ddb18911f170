// Outside libraries opened on first use. The window, graphics, font and video libraries (and all
// that they pull in) cost a third of a second and some twenty megabytes of every start when the
// program is linked against them, yet a headless run never calls most of them. Each is reached
// through function pointers of the library's own names, declared in namespace port so that the
// port modules' unqualified calls find them before the library's declarations; every pointer
// starts at a stub that opens the library, resolves all of its functions and then calls on.
#pragma once
#include <atomic>
#include <mutex>

namespace port {

struct SharedLibrarySymbol {
    const char* name;
    void (*store)(void* address); // sets the pointer of that name
};

class SharedLibrary {
  public:
    // `sonames`: file names tried in order, ending with a null; `title` names the library in
    // messages.
    constexpr SharedLibrary(const char* title, const char* const* sonames,
                            const SharedLibrarySymbol* symbols, int count)
        : title_(title), sonames_(sonames), symbols_(symbols), count_(count) {}

    // Opens the library and resolves every function, once; later calls give the first answer.
    // False, with the reason in *error when given, when the library or one of its functions is
    // missing; the pointers then stay on their stubs.
    bool load(const char** error = nullptr);
    // For the stubs: loads, or stops the program with the reason (a call into a library that is
    // not there has nothing it could return).
    void require();

  private:
    void open();

    const char* title_;
    const char* const* sonames_;
    const SharedLibrarySymbol* symbols_;
    int count_;
    std::once_flag once_;
    bool loaded_ = false;
    char error_[320] = {};
};

// A pointer to a library function, called as the function itself (`name(arguments)`, through its
// one conversion); atomic, since the first call on any thread may move it.
template <class Function> class SharedFunctionPointer {
  public:
    constexpr SharedFunctionPointer(Function stub) : address_(stub) {}
    operator Function() const { return load(); }
    Function load() const { return address_.load(std::memory_order_acquire); }
    void store(Function address) { address_.store(address, std::memory_order_release); }

  private:
    std::atomic<Function> address_;
};

// The first value of a function pointer: loads its library, then calls the function.
template <SharedLibrary& Library, auto& Slot, class Function> struct SharedLibraryStub;

template <SharedLibrary& Library, auto& Slot, class Result, class... Args>
struct SharedLibraryStub<Library, Slot, Result (*)(Args...)> {
    static Result call(Args... args) {
        Library.require();
        return Slot.load()(args...);
    }
};

template <SharedLibrary& Library, auto& Slot, class Result, class... Args>
struct SharedLibraryStub<Library, Slot, Result (*)(Args...) noexcept> {
    static Result call(Args... args) noexcept {
        Library.require();
        return Slot.load()(args...);
    }
};

} // namespace port

// Declares the pointer of a library function `name` in namespace port (use inside it).
#define PORT_SHARED_FUNCTION_DECLARE(name) extern SharedFunctionPointer<decltype(&::name)> name;
// Defines it, starting at the stub of `library` (use inside namespace port).
#define PORT_SHARED_FUNCTION_DEFINE(library, name)                                                 \
    constinit SharedFunctionPointer<decltype(&::name)> name{                                       \
        &SharedLibraryStub<library, name, decltype(&::name)>::call};
// The entry of `name` in the library's symbol table.
#define PORT_SHARED_FUNCTION_ENTRY(name)                                                           \
    {#name, [](void* address) { name.store(reinterpret_cast<decltype(&::name)>(address)); }},

// Defines, inside namespace port, the pointers of every function of the list `functions` (a
// macro that applies its argument to each name), the library `detail::gLibrary` that fills
// them from the first file of the names given last, and `bool loadFunction(const char** error)`.
// PORT_SHARED_LIBRARY_OBJECT must name `detail::gLibrary` where this is used.
#define PORT_SHARED_LIBRARY_DEFINE(functions, detail, title, loadFunction, ...)                    \
    namespace detail {                                                                             \
    extern SharedLibrary gLibrary;                                                                 \
    }                                                                                              \
    functions(PORT_SHARED_FUNCTION_DEFINE_IN_OBJECT) namespace detail {                            \
        const SharedLibrarySymbol kSymbols[] = {functions(PORT_SHARED_FUNCTION_ENTRY)};            \
        const char* const kSonames[] = {__VA_ARGS__, nullptr};                                     \
        constinit SharedLibrary gLibrary(title, kSonames, kSymbols,                                \
                                         int(sizeof kSymbols / sizeof kSymbols[0]));               \
    }                                                                                              \
    bool loadFunction(const char** error) {                                                        \
        return detail::gLibrary.load(error);                                                       \
    }
#define PORT_SHARED_FUNCTION_DEFINE_IN_OBJECT(name)                                                \
    PORT_SHARED_FUNCTION_DEFINE(PORT_SHARED_LIBRARY_OBJECT, name)
