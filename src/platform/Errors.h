#pragma once
// Exceptions of the launcher and the quit signal that unwinds a step.
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

// Thrown by quit(): unwinds the running step so that nothing after a quit
// runs. Deliberately not a std::exception, so no catch (std::exception&)
// swallows it.
struct QuitSignal {};

// The launcher's runtime error, with the stack entries the unhandled-error
// message shows.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& what);
  Exception(const std::string& what, std::vector<std::string> stack);
  const std::vector<std::string>& stack() const { return stack_; }

 private:
  std::vector<std::string> stack_;
};

class KeyNotFoundException : public Exception {
 public:
  explicit KeyNotFoundException(const std::string& key);
};

class IOException : public Exception {
 public:
  using Exception::Exception;
};

class NilObjectException : public Exception {
 public:
  using Exception::Exception;
};

// The stack entries of any escaped exception.
std::vector<std::string> stackOf(const std::exception& e);

}  // namespace plat
