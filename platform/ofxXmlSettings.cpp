#include "ofxXmlSettings.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ofUtils.h"

namespace {

// ---- the gate before TinyXML ----------------------------------------------
//
// TinyXML recurses once per nesting level and has no limit of its own, and it
// trusts UTF-8 lead bytes to tell it how far to skip. So a document reaches it
// only after this scan has walked it the way TinyXML will (the same node kinds
// and ends) with an explicit stack, and found it well-formed: valid UTF-8, no
// NUL, end tags matching, within the limits of the header. The scan is
// stricter than TinyXML where it is unsure, never looser.

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x7F; }
bool isNameChar(unsigned char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Length of the valid UTF-8 sequence at s[i], with the lead-byte lengths of
// TinyXML's own table; 0 when the bytes there are not one (NUL included).
size_t utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c == 0 ? 0 : c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                                     : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (len == 0 || len > s.size() - i) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return len;
}

// In UTF-8 mode TinyXML skips these as if they were blanks, wherever it skips
// blanks; the scan does not follow it there, so they are refused in the text
// (past a leading BOM) and written as references.
bool blankToTinyXml(const std::string& s, size_t i) {
  if (s.size() - i < 3 || static_cast<unsigned char>(s[i]) != 0xEF) return false;
  unsigned char b = static_cast<unsigned char>(s[i + 1]), c = static_cast<unsigned char>(s[i + 2]);
  return (b == 0xBB && c == 0xBF) || (b == 0xBF && (c == 0xBE || c == 0xBF));
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8Length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

class Gate {
 public:
  explicit Gate(const std::string& s) : s_(s), n_(s.size()) {}

  bool wellFormed() {
    if (n_ > ofxXmlSettings::kMaxFileBytes || !validUtf8(s_)) return false;
    if (at("\xEF\xBB\xBF")) i_ = 3;
    for (size_t p = s_.find('\xEF', i_); p != std::string::npos; p = s_.find('\xEF', p + 1))
      if (blankToTinyXml(s_, p)) return false;
    bool element = false;
    for (;;) {
      if (stack_.empty()) {
        skipSpace();
        if (i_ == n_) break;
        if (s_[i_] != '<') return false;
        bool ok;
        if (atNoCase("<?xml")) ok = declaration();
        else if (at("<!--")) ok = skipPast(4, "-->");
        else if (at("<![CDATA[")) return false;
        else if (at("<!") || at("<?")) ok = skipPast(2, ">");
        else if (nameStartAt(i_ + 1)) ok = element = startTag();
        else return false;
        if (!ok) return false;
      } else {
        size_t lt = s_.find('<', i_);
        if (lt == std::string::npos) return false;
        i_ = lt;
        bool ok;
        if (at("</")) ok = endTag();
        else if (at("<!--")) ok = skipPast(4, "-->");
        else if (at("<![CDATA[")) ok = skipPast(9, "]]>");
        else if (atNoCase("<?xml") || at("<!")) return false;
        else if (at("<?")) ok = skipPast(2, ">");
        else if (nameStartAt(i_ + 1)) ok = startTag();
        else return false;
        if (!ok) return false;
      }
    }
    return element;
  }

 private:
  bool at(const char* lit) const {
    size_t len = std::strlen(lit);
    return n_ - i_ >= len && s_.compare(i_, len, lit) == 0;
  }
  bool atNoCase(const char* lit) const {
    size_t len = std::strlen(lit);
    if (n_ - i_ < len) return false;
    for (size_t k = 0; k < len; ++k)
      if (std::tolower(static_cast<unsigned char>(s_[i_ + k])) != lit[k]) return false;
    return true;
  }
  bool nameStartAt(size_t p) const { return p < n_ && isNameStart(static_cast<unsigned char>(s_[p])); }
  void skipSpace() {
    while (i_ < n_ && isSpace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Skips the opener's first `from` bytes, then everything up to and past end.
  bool skipPast(size_t from, const char* end) {
    size_t p = s_.find(end, i_ + from);
    if (p == std::string::npos) return false;
    i_ = p + std::strlen(end);
    return true;
  }
  bool readName(size_t& begin, size_t& end) {
    if (!nameStartAt(i_)) return false;
    begin = i_;
    while (i_ < n_ && isNameChar(static_cast<unsigned char>(s_[i_]))) ++i_;
    end = i_;
    return true;
  }
  // name = "quoted value"; TinyXML reads it up to the same quote.
  bool attribute() {
    size_t b = 0, e = 0;
    if (!readName(b, e)) return false;
    skipSpace();
    if (i_ == n_ || s_[i_] != '=') return false;
    ++i_;
    skipSpace();
    if (i_ == n_ || (s_[i_] != '"' && s_[i_] != '\'')) return false;
    size_t close = s_.find(s_[i_], i_ + 1);
    if (close == std::string::npos) return false;
    i_ = close + 1;
    return i_ < n_;
  }
  // TinyXML ends a declaration at the first '>' outside the quoted values of
  // version, encoding and standalone; it skips any other word.
  bool declaration() {
    i_ += 5;
    for (;;) {
      if (i_ == n_) return false;
      if (s_[i_] == '>') {
        ++i_;
        return true;
      }
      skipSpace();
      if (i_ == n_) return false;
      if (atNoCase("version") || atNoCase("encoding") || atNoCase("standalone")) {
        if (!attribute()) return false;
      } else {
        while (i_ < n_ && s_[i_] != '>' && !isSpace(static_cast<unsigned char>(s_[i_]))) ++i_;
      }
    }
  }
  bool startTag() {
    ++i_;
    size_t b = 0, e = 0;
    readName(b, e);
    if (++elements_ > ofxXmlSettings::kMaxElements) return false;
    for (int attributes = 0;; ++attributes) {
      skipSpace();
      if (i_ == n_) return false;
      if (s_[i_] == '/') {
        if (i_ + 1 >= n_ || s_[i_ + 1] != '>') return false;
        i_ += 2;
        return true;
      }
      if (s_[i_] == '>') {
        ++i_;
        stack_.emplace_back(b, e - b);
        return static_cast<int>(stack_.size()) <= ofxXmlSettings::kMaxDepth;
      }
      if (attributes == ofxXmlSettings::kMaxAttributes || !attribute()) return false;
    }
  }
  bool endTag() {
    i_ += 2;
    size_t b = 0, e = 0;
    if (!readName(b, e)) return false;
    const auto& open = stack_.back();
    if (e - b != open.second || s_.compare(b, e - b, s_, open.first, open.second) != 0) return false;
    skipSpace();
    if (i_ == n_ || s_[i_] != '>') return false;
    ++i_;
    stack_.pop_back();
    return true;
  }

  const std::string& s_;
  size_t n_;
  size_t i_ = 0;
  int elements_ = 0;
  std::vector<std::pair<size_t, size_t>> stack_;  // open elements' names
};

// ---- numbers --------------------------------------------------------------

const char* textOf(const TiXmlElement* el) {
  for (const TiXmlNode* child = el->FirstChild(); child; child = child->NextSibling())
    if (const TiXmlText* text = child->ToText()) return text->Value();
  return nullptr;
}

int leadingInt(const char* s) {
  while (isSpace(static_cast<unsigned char>(*s))) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Decimal only (no hex, no "nan" or "inf" words), whatever the C locale.
double leadingDouble(const char* s) {
  while (isSpace(static_cast<unsigned char>(*s))) ++s;
  const char* p = s;
  if (*p == '-' || *p == '+') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  bool any = p > digits;
  if (*p == '.') {
    const char* frac = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    any = any || p > frac;
  }
  if (!any) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '-' || *q == '+') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string number(s, p);
  return strtod_l(number.c_str(), nullptr, c);
}

std::string shortestDouble(double v) {
  char buf[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof(buf), "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// Invalid bytes would make the saved file one that no load accepts: each
// becomes U+FFFD (a NUL is dropped).
std::string validUtf8Text(const std::string& value) {
  if (validUtf8(value)) return value;
  std::string out;
  for (size_t i = 0; i < value.size();) {
    size_t len = utf8Length(value, i);
    if (len) {
      out.append(value, i, len);
      i += len;
    } else {
      if (value[i] != '\0') out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// ---- writing --------------------------------------------------------------

// TinyXML drops blanks at either end of a text and makes every run of them
// one space, but leaves characters given by reference alone: those blanks
// are written as references, so what was set is what reads back.
void escapeInto(std::string& out, const std::string& text, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool keepBlank = !attribute && c == ' ' && (i == 0 || i + 1 == text.size() || text[i - 1] == ' ');
    if (blankToTinyXml(text, i)) {
      unsigned code = (static_cast<unsigned char>(text[i]) & 0x0Fu) << 12 |
                      (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                      (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      char buf[12];
      std::snprintf(buf, sizeof(buf), "&#x%X;", code);
      out += buf;
      i += 2;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\'': out += attribute ? "&apos;" : "'"; break;
      default:
        if (c < 0x20 || keepBlank) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "&#x%02X;", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// Walks with an explicit stack: a built document may be as deep as a loaded one.
std::string serialize(const TiXmlDocument& doc) {
  std::string out;
  struct Step {
    const TiXmlNode* node;
    int depth;
    bool closing;
  };
  std::vector<Step> todo;
  auto pushChildren = [&todo](const TiXmlNode* parent, int depth) {
    size_t mark = todo.size();
    for (const TiXmlNode* c = parent->FirstChild(); c; c = c->NextSibling()) todo.push_back({c, depth, false});
    std::reverse(todo.begin() + static_cast<long>(mark), todo.end());
  };
  pushChildren(&doc, 0);
  while (!todo.empty()) {
    Step step = todo.back();
    todo.pop_back();
    // Indenting stops deep down, so a deep document does not grow a
    // hundredfold when saved.
    std::string indent(static_cast<size_t>(std::min(step.depth, 16)) * 4, ' ');
    const TiXmlNode* node = step.node;
    if (const TiXmlElement* el = node->ToElement()) {
      if (step.closing) {
        out += indent + "</" + el->ValueStr() + ">\n";
        continue;
      }
      out += indent + "<" + el->ValueStr();
      for (const TiXmlAttribute* a = el->FirstAttribute(); a; a = a->Next()) {
        out += " " + a->NameTStr() + "=\"";
        escapeInto(out, a->ValueStr(), true);
        out += "\"";
      }
      const TiXmlNode* first = el->FirstChild();
      if (!first) {
        out += " />\n";
      } else if (!first->NextSibling() && first->ToText() && !first->ToText()->CDATA()) {
        out += ">";
        escapeInto(out, first->ValueStr(), false);
        out += "</" + el->ValueStr() + ">\n";
      } else {
        out += ">\n";
        todo.push_back({node, step.depth, true});
        pushChildren(node, step.depth + 1);
      }
    } else if (const TiXmlText* text = node->ToText()) {
      if (text->CDATA()) {
        out += indent + "<![CDATA[" + text->ValueStr() + "]]>\n";
      } else {
        out += indent;
        escapeInto(out, text->ValueStr(), false);
        out += "\n";
      }
    } else if (const TiXmlComment* comment = node->ToComment()) {
      out += indent + "<!--" + comment->ValueStr() + "-->\n";
    } else if (const TiXmlDeclaration* decl = node->ToDeclaration()) {
      out += indent + "<?xml";
      std::pair<const char*, const char*> fields[] = {
          {"version", decl->Version()}, {"encoding", decl->Encoding()}, {"standalone", decl->Standalone()}};
      for (auto& f : fields) {
        if (!f.second || !*f.second) continue;
        out += std::string(" ") + f.first + "=\"";
        escapeInto(out, f.second, true);
        out += "\"";
      }
      out += " ?>\n";
    } else if (const TiXmlUnknown* unknown = node->ToUnknown()) {
      out += indent + "<" + unknown->ValueStr() + ">\n";
    }
  }
  return out;
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temporary file in the same folder, synced, renamed over the target, folder
// synced: a reader (or the next start after a crash) sees the old file or
// the new one, never a torn one. Returns 0 or the errno of the failing step.
int replaceFile(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  int err = 0;
  if (!writeAll(fd, data) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

// Only regular files, opened without blocking (a FIFO would hang), and only
// up to the size limit.
bool readSettingsFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<unsigned long long>(st.st_size) <= ofxXmlSettings::kMaxFileBytes;
  if (ok) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > ofxXmlSettings::kMaxFileBytes) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

std::vector<std::string> splitPath(const std::string& tag) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = tag.find(':', start);
    parts.push_back(tag.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

bool validName(const std::string& name) {
  if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (!isNameChar(static_cast<unsigned char>(name[i])) || name[i] == ':' || blankToTinyXml(name, i)) return false;
  return validUtf8(name);
}

TiXmlElement* nthChild(TiXmlNode* parent, const std::string& name, int which) {
  if (which < 0) return nullptr;
  for (TiXmlElement* el = parent->FirstChildElement(name); el; el = el->NextSiblingElement(name))
    if (which-- == 0) return el;
  return nullptr;
}

int countChildren(TiXmlNode* parent, const std::string& name) {
  int n = 0;
  for (TiXmlElement* el = parent->FirstChildElement(name); el; el = el->NextSiblingElement(name)) ++n;
  return n;
}

void setText(TiXmlElement* el, const std::string& value) {
  for (TiXmlNode* child = el->FirstChild(); child;) {
    TiXmlNode* next = child->NextSibling();
    if (child->ToText()) el->RemoveChild(child);
    child = next;
  }
  if (value.empty()) return;
  TiXmlText text(validUtf8Text(value));
  if (el->FirstChild()) el->InsertBeforeChild(el->FirstChild(), text);
  else el->InsertEndChild(text);
}

}  // namespace

struct ofxXmlSettings::Impl {
  TiXmlDocument doc;
  std::vector<TiXmlElement*> levels;  // pushed tags, innermost last

  TiXmlNode* level() { return levels.empty() ? static_cast<TiXmlNode*>(&doc) : levels.back(); }

  TiXmlElement* find(const std::string& tag, int which) {
    std::vector<std::string> parts = splitPath(tag);
    TiXmlNode* node = level();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      node = node->FirstChildElement(parts[i]);
      if (!node) return nullptr;
    }
    return nthChild(node, parts.back(), which);
  }

  // The parent of the path's last step, made where missing; nullptr when the
  // path is unusable. last receives the last step's name.
  TiXmlNode* makeParent(const std::string& tag, std::string& last) {
    std::vector<std::string> parts = splitPath(tag);
    for (const std::string& p : parts)
      if (!validName(p)) return nullptr;
    if (levels.size() + parts.size() > static_cast<size_t>(kMaxDepth)) return nullptr;
    TiXmlNode* node = level();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      TiXmlNode* child = node->FirstChildElement(parts[i]);
      if (!child) child = node->InsertEndChild(TiXmlElement(parts[i]));
      node = child;
    }
    last = parts.back();
    return node;
  }
};

ofxXmlSettings::ofxXmlSettings() : impl_(std::make_unique<Impl>()) {}
ofxXmlSettings::~ofxXmlSettings() = default;

bool ofxXmlSettings::loadFile(const std::string& name) {
  std::string text;
  try {
    if (!readSettingsFile(ofToDataPath(name), text)) {
      clear();
      return false;
    }
  } catch (...) {
    clear();
    return false;
  }
  return loadFromBuffer(text);
}

bool ofxXmlSettings::loadFromBuffer(const std::string& input) {
  clear();
  try {
    if (!Gate(input).wellFormed()) return false;
    // As TinyXML's own file loader does: line ends become "\n".
    std::string text;
    text.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] != '\r') text += input[i];
      else if (i + 1 >= input.size() || input[i + 1] != '\n') text += '\n';
    }
    // TinyXML answers nullptr, error or not, when the text ends right after
    // the last node.
    // UTF-8 whatever the declaration says: the gate let only UTF-8 through,
    // and character references then decode to UTF-8 too, not to bare bytes
    // that no later load would accept.
    const char* end = impl_->doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    bool ok = !impl_->doc.Error() && impl_->doc.RootElement();
    if (ok && end) {
      while (isSpace(static_cast<unsigned char>(*end))) ++end;
      ok = *end == '\0';
    }
    if (!ok) clear();
    return ok;
  } catch (...) {
    clear();
    return false;
  }
}

std::string ofxXmlSettings::toString() const { return serialize(impl_->doc); }

bool ofxXmlSettings::saveFile(const std::string& name) {
  std::string path = ofToDataPath(name);
  int err;
  try {
    err = replaceFile(path, toString());
  } catch (...) {
    err = ENOMEM;
  }
  if (err) ofLogError("Error saving xmlFilename: " + name + ": " + std::strerror(err));
  return err == 0;
}

std::string ofxXmlSettings::getValue(const std::string& tag, const std::string& defaultValue, int which) {
  const TiXmlElement* el = impl_->find(tag, which);
  const char* text = el ? textOf(el) : nullptr;
  return text ? std::string(text) : defaultValue;
}

int ofxXmlSettings::getValue(const std::string& tag, int defaultValue, int which) {
  const TiXmlElement* el = impl_->find(tag, which);
  const char* text = el ? textOf(el) : nullptr;
  return text ? leadingInt(text) : defaultValue;
}

double ofxXmlSettings::getValue(const std::string& tag, double defaultValue, int which) {
  const TiXmlElement* el = impl_->find(tag, which);
  const char* text = el ? textOf(el) : nullptr;
  return text ? leadingDouble(text) : defaultValue;
}

int ofxXmlSettings::setValue(const std::string& tag, const std::string& value, int which) {
  if (which < 0) return -1;
  std::string last;
  TiXmlNode* parent = impl_->makeParent(tag, last);
  if (!parent) return -1;
  int index = which;
  TiXmlElement* el = nthChild(parent, last, which);
  if (!el) {
    index = countChildren(parent, last);
    el = parent->InsertEndChild(TiXmlElement(last))->ToElement();
  }
  setText(el, value);
  return index;
}

int ofxXmlSettings::setValue(const std::string& tag, double value, int which) {
  return setValue(tag, shortestDouble(value), which);
}

int ofxXmlSettings::addTag(const std::string& tag) {
  std::string last;
  TiXmlNode* parent = impl_->makeParent(tag, last);
  if (!parent) return -1;
  int index = countChildren(parent, last);
  parent->InsertEndChild(TiXmlElement(last));
  return index;
}

int ofxXmlSettings::addValue(const std::string& tag, const std::string& value) {
  std::string last;
  TiXmlNode* parent = impl_->makeParent(tag, last);
  if (!parent) return -1;
  int index = countChildren(parent, last);
  TiXmlElement* el = parent->InsertEndChild(TiXmlElement(last))->ToElement();
  setText(el, value);
  return index;
}

bool ofxXmlSettings::pushTag(const std::string& tag, int which) {
  TiXmlElement* el = impl_->find(tag, which);
  if (!el) {
    std::cout << "pushTag - <" << tag << "> tag not found" << std::endl;
    return false;
  }
  impl_->levels.push_back(el);
  return true;
}

int ofxXmlSettings::popTag() {
  if (!impl_->levels.empty()) impl_->levels.pop_back();
  return static_cast<int>(impl_->levels.size());
}

int ofxXmlSettings::getPushLevel() const { return static_cast<int>(impl_->levels.size()); }

int ofxXmlSettings::getNumTags(const std::string& tag) {
  std::vector<std::string> parts = splitPath(tag);
  TiXmlNode* node = impl_->level();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    node = node->FirstChildElement(parts[i]);
    if (!node) return 0;
  }
  return countChildren(node, parts.back());
}

bool ofxXmlSettings::tagExists(const std::string& tag, int which) { return impl_->find(tag, which) != nullptr; }

void ofxXmlSettings::clear() {
  impl_->levels.clear();
  impl_->doc.Clear();
  impl_->doc.ClearError();
}
