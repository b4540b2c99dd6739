#include "platform/Regex.h"

#include <QRegularExpression>
#include <QString>

#include "platform/Errors.h"

namespace plat {
namespace {

// Each byte becomes one UTF-16 unit, so offsets stay byte offsets and no
// text is rejected as ill-formed UTF-8. Bytes from 0x80 go to private-use
// characters, which have no letter case: only ASCII letters fold, as in the
// classic locale.
constexpr char16_t kHighBytes = 0xE000;

QString toUnits(const std::string& bytes) {
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* p = out.data();
  for (unsigned char b : bytes) *p++ = QChar(b < 0x80 ? char16_t(b) : char16_t(kHighBytes + b));
  return out;
}

}  // namespace

struct Regex::Impl {
  QRegularExpression re;
};

Regex::Regex(const std::string& pattern) : d_(std::make_unique<Impl>()) {
  // "." stops at CR as well as LF: a match ends with its line, whatever the line ends.
  d_->re.setPattern(QStringLiteral("(*ANYCRLF)") + toUnits(pattern));
  d_->re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
  if (!d_->re.isValid()) {
    throw Exception("RegExException: " + d_->re.errorString().toStdString() + " in " + pattern);
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(const std::string& text, Match& match) const {
  QRegularExpressionMatch m = d_->re.match(toUnits(text));
  if (!m.hasMatch()) return false;
  match.position = static_cast<size_t>(m.capturedStart(0));
  match.length = static_cast<size_t>(m.capturedLength(0));
  match.groups.clear();
  for (int i = 0; i <= d_->re.captureCount(); ++i) {
    qsizetype at = m.capturedStart(i);
    size_t length = static_cast<size_t>(m.capturedLength(i));
    match.groups.push_back(at < 0 ? std::string() : text.substr(static_cast<size_t>(at), length));
  }
  return true;
}

}  // namespace plat
