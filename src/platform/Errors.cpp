#include "platform/Errors.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace plat {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// The exception itself, then the frames of the code that raised it.
std::vector<std::string> captureStack(const std::string& head) {
  std::vector<std::string> out{head};
  void* frames[32];
  int n = backtrace(frames, 32);
  char** names = backtrace_symbols(frames, n);
  if (names) {
    // Skip the constructors of the exception itself.
    for (int i = 3; i < n; ++i) {
      std::string line = names[i];
      auto open = line.find('(');
      auto plus = line.find('+', open == std::string::npos ? 0 : open);
      if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        line = demangle(line.substr(open + 1, plus - open - 1).c_str());
      }
      out.push_back(line);
    }
    std::free(names);
  }
  return out;
}

}  // namespace

Exception::Exception(const std::string& what) : std::runtime_error(what), stack_(captureStack(what)) {}

Exception::Exception(const std::string& what, std::vector<std::string> stack)
    : std::runtime_error(what), stack_(std::move(stack)) {}

KeyNotFoundException::KeyNotFoundException(const std::string& key) : Exception("KeyNotFoundException: " + key) {}

std::vector<std::string> stackOf(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->stack();
  return {demangle(typeid(e).name()) + ": " + e.what()};
}

}  // namespace plat
