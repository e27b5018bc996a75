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
#include <functional>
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
// TinyXML recurses once per nesting level and has no limit of its own, and
// it checks each attribute against all earlier ones of its element. So a
// document reaches it only after this scan has read it the way TinyXML
// reads it in UTF-8 mode (the same steps, blanks, character references and
// ends, with an explicit stack) and found it within the limits of the
// header. The scan refuses what TinyXML would fail on and what the limits
// stop, and nothing else; what follows the point where TinyXML stops
// reading (text after the last top-level node) is cut off unread.

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x7F; }
bool isNameChar(unsigned char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Length of the valid UTF-8 sequence at s[i], with the lead-byte lengths of
// TinyXML's own table; 0 when the bytes there are not one (NUL included).
size_t utf8Length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c == 0                     ? 0
               : c < 0x80                 ? 1
               : (c >= 0xC2 && c <= 0xDF) ? 2
               : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4
                                          : 0;
  if (len == 0 || len > s.size() - i) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return len;
}

// In UTF-8 mode TinyXML skips these as if they were blanks wherever it skips
// blanks; values holding them are written with references.
bool blankToTinyXml(const std::string& s, size_t i) {
  if (s.size() - i < 3 || static_cast<unsigned char>(s[i]) != 0xEF) return false;
  unsigned char b = static_cast<unsigned char>(s[i + 1]), c = static_cast<unsigned char>(s[i + 2]);
  return (b == 0xBB && c == 0xBF) || (b == 0xBF && (c == 0xBE || c == 0xBF));
}

bool validUtf8(const std::string& s, size_t end = std::string::npos) {
  end = std::min(end, s.size());
  for (size_t i = 0; i < end;) {
    size_t len = utf8Length(s, i);
    if (len == 0 || len > end - i) return false;
    i += len;
  }
  return true;
}

class Gate {
 public:
  // s holds no NUL: TinyXML reads a C string, so the caller cuts there.
  explicit Gate(const std::string& s) : s_(s), n_(s.size()) {}

  // False when TinyXML would fail on the text or a limit stops it.
  // Otherwise true, and end is where TinyXML stops reading.
  bool measure(size_t& end) {
    end = n_;
    size_t p = skipSpace(0);
    if (p == kNone) return false;
    while (p != kNone && at(p)) {
      if (at(p) != '<') {
        end = p;
        break;
      }
      // A node TinyXML stops at (kNone) ends its reading, not in error.
      Node kind = identify(p);
      if (kind != Node::kElement)
        p = leaf(kind, p);
      else if (!element(p))
        return false;
      p = skipSpace(p);
    }
    // Inside what TinyXML reads it trusts UTF-8 lead bytes to say how far to
    // skip, past the end of the text too.
    return validUtf8(s_, end);
  }

 private:
  static constexpr size_t kNone = std::string::npos;  // TinyXML's null pointer
  enum class Node { kDeclaration, kComment, kCdata, kUnknown, kElement };

  // The byte at p, 0 at and past the end as in a C string.
  unsigned char at(size_t p) const { return p < n_ ? static_cast<unsigned char>(s_[p]) : 0; }
  bool equal(size_t p, const char* lit, bool noCase = false) const {
    if (!at(p)) return false;
    for (; *lit; ++lit, ++p) {
      unsigned char c = at(p);
      if (noCase ? std::tolower(c) != std::tolower(static_cast<unsigned char>(*lit))
                 : c != static_cast<unsigned char>(*lit))
        return false;
    }
    return true;
  }
  // Blanks and the three UTF-8 marks; none at the very end.
  size_t skipSpace(size_t p) const {
    if (p == kNone || !at(p)) return kNone;
    for (;;) {
      if (at(p) == 0xEF &&
          ((at(p + 1) == 0xBB && at(p + 2) == 0xBF) || (at(p + 1) == 0xBF && (at(p + 2) == 0xBE || at(p + 2) == 0xBF))))
        p += 3;
      else if (isSpace(at(p)))
        ++p;
      else
        return p;
    }
  }
  size_t readName(size_t p) const {
    if (!at(p) || !isNameStart(at(p))) return kNone;
    while (at(p) && isNameChar(at(p))) ++p;
    return p;
  }
  // A character reference runs to the first ';' and is good when what lies
  // between that and the last 'x' (or '#') before it is digits; what lies
  // before is taken unread, quotes and '<' included.
  size_t reference(size_t p) const {
    if (at(p + 1) == '#' && at(p + 2)) {
      bool hex = at(p + 2) == 'x';
      if (hex && !at(p + 3)) return kNone;
      size_t semi = s_.find(';', p + (hex ? 3 : 2));
      if (semi == std::string::npos) return kNone;
      for (size_t q = semi - 1; at(q) != (hex ? 'x' : '#'); --q)
        if (!(hex ? std::isxdigit(at(q)) : std::isdigit(at(q)))) return kNone;
      return semi + 1;
    }
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
      if (s_.compare(p, std::strlen(entity), entity) == 0) return p + std::strlen(entity);
    return p + 1;
  }
  size_t character(size_t p) const {
    unsigned char c = at(p);
    if (c == '&') return reference(p);
    return p + ((c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1);
  }
  // Text up to and past endTag; kNone when it is missing or ends the text.
  size_t readText(size_t p, const char* endTag, bool trim) const {
    if (trim) p = skipSpace(p);
    while (p != kNone && at(p) && !equal(p, endTag)) p = trim && isSpace(at(p)) ? p + 1 : character(p);
    if (p != kNone && at(p)) p += std::strlen(endTag);
    return p != kNone && at(p) ? p : kNone;
  }

  Node identify(size_t p) const {
    if (equal(p, "<?xml", true)) return Node::kDeclaration;
    if (equal(p, "<!--")) return Node::kComment;
    if (equal(p, "<![CDATA[")) return Node::kCdata;
    if (equal(p, "<!")) return Node::kUnknown;
    if (at(p + 1) && isNameStart(at(p + 1))) return Node::kElement;
    return Node::kUnknown;
  }
  // Where a node that holds no other ends, or kNone where TinyXML stops.
  size_t leaf(Node kind, size_t p) const {
    switch (kind) {
      case Node::kDeclaration: return declaration(p);
      case Node::kComment: return comment(p);
      case Node::kCdata: return cdata(p);
      default: return unknown(p);
    }
  }
  // A comment or unknown node without its end runs to the end of the text.
  size_t comment(size_t p) const {
    size_t e = s_.find("-->", p + 4);
    return e == std::string::npos ? n_ : e + 3;
  }
  size_t unknown(size_t p) const {
    size_t e = s_.find('>', p + 1);
    return e == std::string::npos ? n_ : e + 1;
  }
  size_t cdata(size_t p) const {
    size_t e = s_.find("]]>", p + 9);
    return e == std::string::npos || !at(e + 3) ? kNone : e + 3;
  }
  // name = value, quoted or up to a blank, '/' or '>'. [nameBegin, nameEnd)
  // receives the name.
  size_t attribute(size_t p, size_t& nameBegin, size_t& nameEnd) const {
    p = skipSpace(p);
    if (p == kNone) return kNone;
    nameBegin = p;
    p = readName(p);
    if (p == kNone || !at(p)) return kNone;
    nameEnd = p;
    p = skipSpace(p);
    if (p == kNone || at(p) != '=') return kNone;
    p = skipSpace(p + 1);
    if (p == kNone || !at(p)) return kNone;
    if (at(p) == '"') return readText(p + 1, "\"", false);
    if (at(p) == '\'') return readText(p + 1, "'", false);
    for (; at(p) && !isSpace(at(p)) && at(p) != '/' && at(p) != '>'; ++p)
      if (at(p) == '"' || at(p) == '\'') return kNone;
    return p;
  }
  // Ends at the first '>' outside the values of version, encoding and
  // standalone; skips any other word.
  size_t declaration(size_t p) const {
    p += 5;
    while (p != kNone && at(p)) {
      if (at(p) == '>') return p + 1;
      p = skipSpace(p);
      if (equal(p, "version", true) || equal(p, "encoding", true) || equal(p, "standalone", true)) {
        size_t b, e;
        p = attribute(p, b, e);
      } else {
        while (at(p) && at(p) != '>' && !isSpace(at(p))) ++p;
      }
    }
    return kNone;
  }
  // Reads the start tag at p: false when TinyXML fails on it or a limit
  // stops it; an element with content is pushed.
  bool startTag(size_t& p) {
    p = skipSpace(p + 1);
    size_t b = p;
    p = readName(p);
    if (p == kNone || !at(p) || ++elements_ > ofxXmlSettings::kMaxElements) return false;
    size_t e = p;
    std::vector<std::pair<size_t, size_t>> names;
    for (;;) {
      p = skipSpace(p);
      if (p == kNone) return false;
      if (at(p) == '/') {
        if (at(p + 1) != '>') return false;
        p += 2;
        return true;
      }
      if (at(p) == '>') {
        ++p;
        stack_.emplace_back(b, e);
        return static_cast<int>(stack_.size()) <= ofxXmlSettings::kMaxDepth;
      }
      if (static_cast<int>(names.size()) == ofxXmlSettings::kMaxAttributes) return false;
      size_t nb = 0, ne = 0;
      p = attribute(p, nb, ne);
      if (p == kNone || !at(p)) return false;
      for (const auto& n : names)
        if (n.second - n.first == ne - nb && s_.compare(n.first, ne - nb, s_, nb, ne - nb) == 0) return false;
      names.emplace_back(nb, ne);
    }
  }
  // The element at p with all it holds; p ends past it.
  bool element(size_t& p) {
    size_t outer = stack_.size();
    if (!startTag(p)) return false;
    while (stack_.size() > outer) {
      p = skipSpace(p);
      if (p == kNone) return false;
      if (at(p) != '<') {
        p = readText(p, "<", true);
        if (p == kNone) return false;
        --p;
      } else if (equal(p, "</")) {
        size_t b = stack_.back().first, len = stack_.back().second - b;
        if (n_ - p < len + 2 || s_.compare(p + 2, len, s_, b, len) != 0) return false;
        p = skipSpace(p + 2 + len);
        if (p == kNone || at(p) != '>') return false;
        ++p;
        stack_.pop_back();
      } else {
        // Inside an element a node TinyXML stops at fails the element.
        Node kind = identify(p);
        if (kind != Node::kElement)
          p = leaf(kind, p);
        else if (!startTag(p))
          return false;
        if (p == kNone) return false;
      }
    }
    return true;
  }

  const std::string& s_;
  size_t n_;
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

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temporary file in the same folder, filled by fill, synced, renamed over
// the target, folder synced: a reader (or the next start after a crash) sees
// the old file or the new one, never a torn one. Returns 0 or the errno of
// the failing step.
int replaceFile(const std::string& path, const std::function<int(int)>& fill) {
  // A rename needs only the folder's permission: a file that may not be
  // written (its owner made it read-only) is left as it is, as writing it in
  // place would leave it.
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return errno;
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  int err = fill(fd);
  if (!err && ::fsync(fd) != 0) err = errno;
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

bool isRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Streams the regular file at from into fd. Nothing else is opened: a FIFO
// would block and a device might do something when opened.
int copyInto(const std::string& from, int fd) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  int err = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  char buf[65536];
  while (!err) {
    ssize_t n = ::read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    if (!writeAll(fd, buf, static_cast<size_t>(n))) err = errno;
  }
  ::close(in);
  return err;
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
  if (el->FirstChild())
    el->InsertBeforeChild(el->FirstChild(), text);
  else
    el->InsertEndChild(text);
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
    if (input.size() > kMaxFileBytes) return false;
    // As TinyXML's own file loader does: the text ends at the first NUL, and
    // line ends become "\n".
    std::string text;
    text.reserve(input.size());
    for (size_t i = 0; i < input.size() && input[i] != '\0'; ++i) {
      if (input[i] != '\r')
        text += input[i];
      else if (i + 1 >= input.size() || input[i + 1] != '\n')
        text += '\n';
    }
    size_t end = 0;
    if (!Gate(text).measure(end)) return false;
    text.resize(end);
    // UTF-8 whatever the declaration says: the gate let only UTF-8 through,
    // and character references then decode to UTF-8 too, not to bare bytes
    // that no later load would accept.
    impl_->doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    bool ok = !impl_->doc.Error() && impl_->doc.RootElement();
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
    std::string text = toString();
    err = replaceFile(path, [&text](int fd) { return writeAll(fd, text.data(), text.size()) ? 0 : errno; });
  } catch (...) {
    err = ENOMEM;
  }
  if (err) ofLogError("Error saving xmlFilename: " + name + ": " + std::strerror(err));
  return err == 0;
}

bool ofxXmlSettings::isRegularFile(const std::string& name) { return isRegular(ofToDataPath(name)); }

bool ofxXmlSettings::copyFile(const std::string& from, const std::string& to) {
  int err;
  try {
    std::string source = ofToDataPath(from);
    err = replaceFile(ofToDataPath(to), [&source](int fd) { return copyInto(source, fd); });
  } catch (...) {
    err = ENOMEM;
  }
  if (err) ofLogError("Error saving xmlFilename: " + to + ": " + std::strerror(err));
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
