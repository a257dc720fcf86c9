// A tag-level walk of SVG text. It is no XML parser: it finds element boundaries, the id of
// each element and the references it makes (href of <use>, url(#...) anywhere in its
// attributes or in a style sheet), then counts how many elements drawing the document reaches.
// Style sheets are the text of <style> elements and what they reach: data: sheets named by an
// <?xml-stylesheet?> instruction or an @import, decoded and read in turn (sheets at any other
// address are never loaded). Comments, CDATA sections, processing instructions and quoted attribute
// values are skipped as wholes, so a '>' inside them ends nothing.
#include "modules/standard/SvgScan.h"

#include "modules/frame/FaultRelease.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandaro::standard {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The colon counts as a name character, so "svg:use" is read whole and Local can split it
// afterwards. Bytes above ASCII count too.
bool IsNameChar(char c) {
    return c != '\0' && !IsSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' &&
           c != '\'';
}

// The local part of a possibly prefixed name ("svg:use" -> "use").
std::string_view Local(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

size_t Find(std::string_view text, size_t from, const char* what) { return text.find(what, from); }

// An element's index in nodes_ is its place in the document. The parent is the index of the
// innermost element open when its tag was read, or -1 when none was.
struct Node {
    int32_t parent;
    std::vector<std::string> references;  // ids, without '#'
    bool filtered = false;                // drawn through a filter effect
};

bool NamesFilter(std::string_view value) { return value.find("url(") != std::string_view::npos; }

// Style text that may apply a filter: it names one, or it holds a CSS escape, which can spell
// any name.
bool MayApplyFilter(std::string_view style) {
    return style.find("filter") != std::string_view::npos ||
           style.find('\\') != std::string_view::npos;
}

constexpr int kMaxSheetDepth = 4;  // sheets importing sheets

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int Base64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// The bytes of a data: address (its percent escapes, then base64 when it says so, decoded);
// false for any other address.
bool DataBytes(std::string_view address, std::string* out) {
    size_t i = 0;
    while (i < address.size() && IsSpace(address[i])) ++i;
    if (address.size() - i < 5) return false;
    for (size_t k = 0; k < 5; ++k)
        if ((address[i + k] | 0x20) != "data:"[k]) return false;
    const size_t comma = address.find(',', i + 5);
    if (comma == std::string_view::npos) return false;
    std::string head(address.substr(i + 5, comma - i - 5));
    for (char& c : head) c = char(c | 0x20);
    std::string text;
    for (size_t k = comma + 1; k < address.size(); ++k) {
        if (address[k] == '%' && k + 2 < address.size() && Hex(address[k + 1]) >= 0 &&
            Hex(address[k + 2]) >= 0) {
            text += char(Hex(address[k + 1]) * 16 + Hex(address[k + 2]));
            k += 2;
        } else {
            text += address[k];
        }
    }
    if (head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0) {
        *out = std::move(text);
        return true;
    }
    out->clear();
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = Base64(c);
        if (v < 0) continue;  // white space, padding
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            *out += char((bits >> count) & 0xFF);
        }
    }
    return true;
}

// The address after an @import: url(...) or a string.
std::string_view ImportAddress(std::string_view text, size_t at) {
    size_t i = at;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool url = false;
    if (text.compare(i, 4, "url(") == 0) {
        url = true;
        i += 4;
        while (i < text.size() && IsSpace(text[i])) ++i;
    }
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const size_t end = text.find(text[i], i + 1);
        return text.substr(i + 1, (end == std::string_view::npos ? text.size() : end) - i - 1);
    }
    if (!url) return {};
    const size_t end = text.find(')', i);
    return text.substr(i, (end == std::string_view::npos ? text.size() : end) - i);
}

// The value of a pseudo-attribute of a processing instruction (href="..." of xml-stylesheet).
std::string_view PseudoAttribute(std::string_view pi, std::string_view name) {
    for (size_t at = pi.find(name); at != std::string_view::npos; at = pi.find(name, at + 1)) {
        if (at > 0 && !IsSpace(pi[at - 1])) continue;
        size_t i = at + name.size();
        while (i < pi.size() && IsSpace(pi[i])) ++i;
        if (i >= pi.size() || pi[i] != '=') continue;
        ++i;
        while (i < pi.size() && IsSpace(pi[i])) ++i;
        if (i >= pi.size() || (pi[i] != '"' && pi[i] != '\'')) continue;
        const size_t end = pi.find(pi[i], i + 1);
        if (end == std::string_view::npos) return {};
        return pi.substr(i + 1, end - i - 1);
    }
    return {};
}

// Every "url(#id)" in text, as references.
void UrlReferences(std::string_view text, std::vector<std::string>* out) {
    for (size_t at = text.find("url("); at != std::string_view::npos;
         at = text.find("url(", at + 4)) {
        size_t i = at + 4;
        while (i < text.size() && (IsSpace(text[i]) || text[i] == '\'' || text[i] == '"')) ++i;
        if (i >= text.size() || text[i] != '#') continue;
        const size_t start = ++i;
        while (i < text.size() && text[i] != ')' && text[i] != '\'' && text[i] != '"' &&
               !IsSpace(text[i]))
            ++i;
        out->emplace_back(text.substr(start, i - start));
    }
}

class Walk {
public:
    explicit Walk(std::string_view text) : text_(text) {}

    int Run() {
        size_t i = 0;
        while (i < text_.size()) {
            const size_t lt = text_.find('<', i);
            if (lt == std::string_view::npos) break;
            if (!stack_.empty() && inStyle_) StyleText(text_.substr(i, lt - i));
            int rc = Markup(lt, &i);
            if (rc != kOk) return rc;
        }
        if (EntityExpansion() > kSvgMaxEntityBytes) return kTooLarge;
        return Count();
    }

private:
    int Markup(size_t lt, size_t* next) {
        std::string_view t = text_;
        if (t.compare(lt, 4, "<!--") == 0) return Skip(lt + 4, "-->", next);
        if (t.compare(lt, 9, "<![CDATA[") == 0) {
            const size_t end = Find(t, lt + 9, "]]>");
            if (end == std::string_view::npos) return kCorrupt;
            if (!stack_.empty() && inStyle_) StyleText(t.substr(lt + 9, end - lt - 9));
            *next = end + 3;
            return kOk;
        }
        if (t.compare(lt, 2, "<?") == 0) {
            const size_t end = Find(t, lt + 2, "?>");
            if (end == std::string_view::npos) return kCorrupt;
            const std::string_view pi = t.substr(lt + 2, end - lt - 2);
            if (pi.compare(0, 14, "xml-stylesheet") == 0 && (pi.size() == 14 || IsSpace(pi[14]))) {
                std::string sheet;
                if (DataBytes(PseudoAttribute(pi, "href"), &sheet)) SheetText(sheet, 1);
            }
            *next = end + 2;
            return kOk;
        }
        if (t.compare(lt, 2, "<!") == 0) return Declaration(lt, next);
        if (t.compare(lt, 2, "</") == 0) {
            const size_t end = t.find('>', lt);
            if (end == std::string_view::npos) return kCorrupt;
            if (!stack_.empty()) stack_.pop_back();
            inStyle_ = false;
            *next = end + 1;
            return kOk;
        }
        return StartTag(lt, next);
    }

    void StyleText(std::string_view text) { SheetText(text, 0); }

    // A style sheet's text: its references belong to the element it appears in (to the root for
    // sheets outside any), a filter it may apply counts every element as filtered, and the data:
    // sheets it imports are read as its own text.
    void SheetText(std::string_view text, int depth) {
        UrlReferences(
            text, stack_.empty() ? &outsideReferences_ : &nodes_[size_t(stack_.back())].references);
        if (MayApplyFilter(text)) styleFilters_ = true;
        for (size_t at = text.find("@import"); at != std::string_view::npos;
             at = text.find("@import", at + 7)) {
            if (depth >= kMaxSheetDepth) {
                styleFilters_ = true;  // deeper than any sheet needs: taken as the worst
                return;
            }
            std::string sheet;
            if (DataBytes(ImportAddress(text, at + 7), &sheet)) SheetText(sheet, depth + 1);
        }
    }

    // The caller passes a position behind the opening mark, so in "<!-->" the dashes that open the
    // comment cannot also close it.
    int Skip(size_t from, const char* end, size_t* next) {
        const size_t at = Find(text_, from, end);
        if (at == std::string_view::npos) return kCorrupt;
        *next = at + std::strlen(end);
        return kOk;
    }

    // <!DOCTYPE ...> with its internal subset: entities may only stand for plain text.
    int Declaration(size_t lt, size_t* next) {
        size_t i = lt + 2;
        char quote = 0;
        int brackets = 0;
        for (; i < text_.size(); ++i) {
            const char c = text_[i];
            // Inside quotes nothing but the matching quote counts, so a bracket or '>' in a value
            // changes no state.
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                // In <!DOCTYPE svg [<!ENTITY a "b">]> the first '>' is met with brackets at 1 and
                // passed over; the second comes after ']' has brought it back to 0 and ends the
                // declaration.
                break;
            } else if (brackets > 0 && text_.compare(i, 8, "<!ENTITY") == 0) {
                // PlainEntity only looks ahead. i stays put, and the loop then crosses the
                // entity's text itself, quotes included.
                if (!PlainEntity(i + 8)) return kUnsupported;
            } else if (brackets > 0 && text_.compare(i, 4, "<!--") == 0) {
                // Comments in the subset are jumped over because an apostrophe in one would
                // otherwise open a quoted value and hide what follows.
                const size_t end = Find(text_, i + 4, "-->");
                if (end == std::string_view::npos) return kCorrupt;
                // This is the '>' of "-->"; the loop's own increment steps past it.
                i = end + 2;
            }
        }
        if (i >= text_.size()) return kCorrupt;
        *next = i + 1;
        return kOk;
    }

    // After "<!ENTITY": a general entity whose quoted value holds no markup and no references
    // (no parameter entities, no external ones).
    bool PlainEntity(size_t i) {
        while (i < text_.size() && IsSpace(text_[i])) ++i;
        if (i >= text_.size() || text_[i] == '%') return false;
        const size_t quote = text_.find_first_of("\"'>", i);
        if (quote == std::string_view::npos || text_[quote] == '>') return false;
        const std::string_view head = text_.substr(i, quote - i);
        if (head.find("SYSTEM") != std::string_view::npos ||
            head.find("PUBLIC") != std::string_view::npos)
            return false;
        const size_t end = text_.find(text_[quote], quote + 1);
        if (end == std::string_view::npos) return false;
        if (text_.substr(quote + 1, end - quote - 1).find_first_of("<&%") != std::string_view::npos)
            return false;
        size_t nameEnd = i;
        while (nameEnd < quote && !IsSpace(text_[nameEnd])) ++nameEnd;
        uint64_t& bytes = entities_[std::string(text_.substr(i, nameEnd - i))];
        bytes = std::max<uint64_t>(bytes, end - quote - 1);  // a name declared twice: the longer
        return true;
    }

    // The text the document's entity references expand to, in bytes: every "&name;" of a
    // declared entity counts, wherever it stands (also where the parser would not expand it).
    uint64_t EntityExpansion() const {
        uint64_t total = 0;
        if (entities_.empty()) return 0;
        for (size_t at = text_.find('&'); at != std::string_view::npos;
             at = text_.find('&', at + 1)) {
            const size_t semicolon = text_.find(';', at + 1);
            if (semicolon == std::string_view::npos) break;
            if (semicolon - at - 1 > 256) continue;
            auto it = entities_.find(std::string(text_.substr(at + 1, semicolon - at - 1)));
            if (it != entities_.end()) total += it->second;
        }
        return total;
    }

    int StartTag(size_t lt, size_t* next) {
        size_t i = lt + 1;
        const size_t nameStart = i;
        while (i < text_.size() && IsNameChar(text_[i])) ++i;
        const std::string_view name = Local(text_.substr(nameStart, i - nameStart));
        if (name.empty()) return kCorrupt;
        if (nodes_.size() >= kSvgMaxElements) return kTooLarge;
        const int32_t index = static_cast<int32_t>(nodes_.size());
        nodes_.push_back(Node{stack_.empty() ? -1 : stack_.back(), {}});
        Node& node = nodes_.back();
        const bool isUse = name == "use";
        bool selfClosing = false;
        while (true) {
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size()) return kCorrupt;
            if (text_[i] == '>') break;
            if (text_[i] == '/') {
                selfClosing = true;
                ++i;
                continue;
            }
            const size_t attrStart = i;
            while (i < text_.size() && IsNameChar(text_[i])) ++i;
            const std::string_view attr = text_.substr(attrStart, i - attrStart);
            if (attr.empty()) return kCorrupt;
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size() || text_[i] != '=')
                continue;  // a bare name; the XML parser judges
            ++i;
            while (i < text_.size() && IsSpace(text_[i])) ++i;
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) return kCorrupt;
            const char quote = text_[i];
            const size_t end = text_.find(quote, i + 1);
            if (end == std::string_view::npos) return kCorrupt;
            const std::string_view value = text_.substr(i + 1, end - i - 1);
            i = end + 1;
            const std::string_view local = Local(attr);
            if (local == "id") ids_.emplace(std::string(value), index);
            if ((local == "filter" && NamesFilter(value)) ||
                (local == "style" && MayApplyFilter(value) && NamesFilter(value)))
                node.filtered = true;
            if (isUse && local == "href" && !value.empty() && value[0] == '#')
                node.references.emplace_back(value.substr(1));
            UrlReferences(value, &node.references);
        }
        *next = i + 1;
        if (!selfClosing) {
            stack_.push_back(index);
            if (stack_.size() > static_cast<size_t>(kSvgMaxDepth)) return kTooLarge;
            inStyle_ = name == "style";
        }
        return kOk;
    }

    // Elements drawn: every element once for itself and its children, plus what each of its
    // references draws. Memoised over the graph, with a cycle refused.
    int Count() {
        const size_t n = nodes_.size();
        if (n > 0) {
            for (std::string& id : outsideReferences_)
                nodes_[0].references.push_back(std::move(id));
        }
        std::vector<std::vector<int32_t>> children(n);
        for (size_t k = 0; k < n; ++k)
            if (nodes_[k].parent >= 0) children[size_t(nodes_[k].parent)].push_back(int32_t(k));
        std::vector<uint64_t> cost(n, 0), filtered(n, 0);
        std::vector<uint8_t> state(n, 0);  // 0 new, 1 on the stack, 2 done
        struct Frame {
            int32_t node;
            bool expanded;
        };
        uint64_t total = 0, totalFiltered = 0;
        for (size_t root = 0; root < n; ++root) {
            if (nodes_[root].parent >= 0 || state[root] == 2) continue;
            std::vector<Frame> stack{{int32_t(root), false}};
            while (!stack.empty()) {
                Frame& f = stack.back();
                const size_t k = size_t(f.node);
                if (!f.expanded) {
                    if (state[k] == 2) {
                        stack.pop_back();
                        continue;
                    }
                    if (state[k] == 1) return kTooLarge;  // a reference cycle
                    state[k] = 1;
                    f.expanded = true;
                    for (int32_t c : children[k]) stack.push_back({c, false});
                    for (const std::string& id : nodes_[k].references) {
                        auto it = ids_.find(id);
                        if (it != ids_.end()) stack.push_back({it->second, false});
                    }
                    continue;
                }
                uint64_t sum = 1, sumFiltered = nodes_[k].filtered || styleFilters_ ? 1 : 0;
                for (int32_t c : children[k]) {
                    sum += cost[size_t(c)];
                    sumFiltered += filtered[size_t(c)];
                }
                for (const std::string& id : nodes_[k].references) {
                    auto it = ids_.find(id);
                    if (it == ids_.end()) continue;
                    sum += cost[size_t(it->second)];
                    sumFiltered += filtered[size_t(it->second)];
                }
                if (sum > kSvgMaxInstances || sumFiltered > kSvgMaxFilteredInstances)
                    return kTooLarge;
                cost[k] = sum;
                filtered[k] = sumFiltered;
                state[k] = 2;
                stack.pop_back();
            }
            total += cost[root];
            totalFiltered += filtered[root];
            if (total > kSvgMaxInstances || totalFiltered > kSvgMaxFilteredInstances)
                return kTooLarge;
        }
        return kOk;
    }

    std::string_view text_;
    std::vector<Node> nodes_;
    std::vector<int32_t> stack_;
    std::unordered_map<std::string, int32_t> ids_;
    std::unordered_map<std::string, uint64_t> entities_;  // declared plain entities: value bytes
    bool inStyle_ = false;
    bool styleFilters_ = false;
    std::vector<std::string> outsideReferences_;  // of sheets outside every element
};

// Skips the byte order mark, white space, the XML declaration, comments, processing
// instructions and the document type; answers where the root element's tag starts.
size_t Prolog(std::string_view t) {
    size_t i = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < t.size()) {
        while (i < t.size() && IsSpace(t[i])) ++i;
        // i may equal t.size() here after trailing white space; compare accepts that position and
        // finds no match, so the size is returned and LooksLikeSvg refuses it.
        if (t.compare(i, 4, "<!--") == 0) {
            const size_t end = t.find("-->", i + 4);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end + 3;
        } else if (t.compare(i, 2, "<?") == 0) {
            const size_t end = t.find("?>", i + 2);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end + 2;
        } else if (t.compare(i, 9, "<!DOCTYPE") == 0) {
            // The subset, if any, ends with "]>"; without one the first '>' ends it.
            const size_t bracket = t.find('[', i), close = t.find('>', i);
            if (close == std::string_view::npos) return std::string_view::npos;
            // A '[' before the first '>' means there is an internal subset, whose declarations
            // contain '>' themselves.
            if (bracket != std::string_view::npos && bracket < close) {
                const size_t end = t.find("]>", bracket);
                if (end == std::string_view::npos) return std::string_view::npos;
                i = end + 2;
            } else {
                i = close + 1;
            }
        } else {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool LooksLikeSvg(Span bytes) {
    // Five bytes is the shortest match: "<svg" and the character that ends the name.
    if (!bytes.data || bytes.size < 5) return false;
    // The prolog of a real document is short; a megabyte of comments first is not a picture.
    const size_t window = bytes.size < (1u << 20) ? bytes.size : (1u << 20);
    const std::string_view t(reinterpret_cast<const char*>(bytes.data), window);
    const size_t at = Prolog(t);
    if (at == std::string_view::npos || t.compare(at, 1, "<") != 0) return false;
    size_t end = at + 1;
    while (end < t.size() && IsNameChar(t[end])) ++end;
    if (Local(t.substr(at + 1, end - at - 1)) != "svg") return false;
    // The name must be seen to end, so one cut off by the end of the window is refused.
    return end < t.size() && (IsSpace(t[end]) || t[end] == '>' || t[end] == '/');
}

int CheckSvgLimits(Span bytes) {
    if (!bytes.data) return kBadArgument;
    if (bytes.size > kSvgMaxBytes) return kTooLarge;
    try {
        // The bytes are the host's mapping of the file, which may fault; the trap then releases
        // the walk's tables.
        Held<Walk> walk(std::string_view(reinterpret_cast<const char*>(bytes.data), bytes.size));
        return walk->Run();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

}  // namespace vandaro::standard
