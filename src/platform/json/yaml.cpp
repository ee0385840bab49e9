/*
 * Converts one YAML document to Json by driving yaml-cpp's event parser with a builder rather than
 * building yaml-cpp nodes. _convert checks the input size, wraps the bytes in a stream without
 * copying, and feeds the events to _Builder. The builder keeps a stack of open sequences and
 * mappings, places each finished node into its parent, stores a copy of every anchored node, and
 * counts nodes, text bytes and depth so that alias expansion stays within the limits. Untagged
 * plain scalars are typed by the core schema unless the Text policy or a listed text key asks for
 * the written text.
 */
#include "platform/json/yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Reads the caller's bytes in place instead of copying them into a string.
class _MemoryBuffer : public std::streambuf {
public:
    // setg takes non-const pointers; the get area is the caller's bytes, and no put area is ever
    // set.
    _MemoryBuffer(const char *data, std::size_t size)
    {
        char *p = const_cast<char *>(data);
        setg(p, p, p + size);
    }
};

std::string _at(const YAML::Mark &mark)
{
    if (mark.is_null())
        return {};
    return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

bool _allDigits(std::string_view s, int base)
{
    if (s.empty())
        return false;
    for (char c : s) {
        const bool ok = base == 16  ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                        : base == 8 ? (c >= '0' && c <= '7')
                                    : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

std::optional<Json> _integer(std::string_view s, int base, bool negative)
{
    // Parse the magnitude as unsigned so INT64_MIN is reachable.
    std::uint64_t magnitude = 0;
    // from_chars stops at the first character that does not fit, so checking end rejects partial
    // reads, and result_out_of_range covers magnitudes past 2^64-1.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt; // out of range: stays text
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1)
            return std::nullopt;
        // Negating limit + 1 as int64 would overflow, so that one magnitude maps to the minimum
        // directly: -9223372036854775808 becomes INT64_MIN, while -9223372036854775809 returns
        // none and stays text.
        return Json(magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > limit)
        return std::nullopt;
    return Json(static_cast<std::int64_t>(magnitude));
}

// YAML 1.2 core-schema float: [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool _isCoreFloat(std::string_view s)
{
    // Walks the pattern once: an optional sign, integer digits, an optional fraction, an optional
    // exponent, then requires that the whole text was used. ".5" and "1." pass; "." and "e5" fail,
    // and so does "1e" for lacking exponent digits.
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && (s[i] == '-' || s[i] == '+'))
        ++i;
    std::size_t intDigits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++intDigits;
    }
    std::size_t fracDigits = 0;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++fracDigits;
        }
        if (intDigits == 0 && fracDigits == 0)
            return false;
    } else if (intDigits == 0) {
        return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+'))
            ++i;
        std::size_t expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

// Resolves a plain scalar by the YAML 1.2 core schema; anything that does not
// match (or does not fit) stays a string.
Json _resolvePlain(const std::string &text)
{
    const std::string_view s(text);
    // Only these spellings count; "yes", "on" or "TRue" stay strings.
    if (s == "~" || s == "null" || s == "Null" || s == "NULL")
        return nullptr;
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    // Prefixed forms are unsigned here: "0x1F" gives 31 and "0o17" gives 15, while "-0x1F" fails
    // every test below and stays text.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
        const int base = s[1] == 'x' ? 16 : 8;
        if (_allDigits(s.substr(2), base)) {
            if (auto v = _integer(s.substr(2), base, false))
                return *v;
            // All valid digits but too large for int64, such as 0xFFFFFFFFFFFFFFFF: the written
            // text is kept instead of falling through to the float test.
            return text;
        }
    }
    {
        // Decimal integers with an optional sign. Leading zeros are accepted, so "007" gives 7,
        // and a digit run past int64 returns the text, not a double.
        const bool sign = !s.empty() && (s[0] == '-' || s[0] == '+');
        const std::string_view digits = sign ? s.substr(1) : s;
        if (_allDigits(digits, 10)) {
            if (auto v = _integer(digits, 10, s[0] == '-'))
                return *v;
            return text;
        }
    }
    if (_isCoreFloat(s)) {
        // from_chars does not accept a leading '+', so it is dropped first; an overflowing value
        // such as 1e999 fails the checks below and stays text.
        const std::string_view body = s[0] == '+' ? s.substr(1) : s;
        double d = 0;
        const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
        if (ec == std::errc() && end == body.data() + body.size() && std::isfinite(d))
            return d;
    }
    return text;
}

class _Builder : public YAML::EventHandler {
public:
    _Builder(std::string_view source, YamlScalarPolicy policy, const YamlLimits &limits,
             const std::vector<std::string> *textKeys = nullptr)
        : m_source(source), m_policy(policy), m_limits(limits), m_textKeys(textKeys)
    {
    }

    bool hasRoot() const { return m_haveRoot; }
    Json takeRoot() { return std::move(m_root); }

    void OnDocumentStart(const YAML::Mark &mark) override
    {
        if (m_documents++ == 0)
            return;
        // yaml-cpp starts a new document on content that cannot continue the
        // first one ("- a" followed by "b: c"); only a "---" or a directive
        // really starts a second document.
        const std::size_t pos = mark.pos < 0 ? m_source.size() : static_cast<std::size_t>(mark.pos);
        // A negative mark position is treated as the end of the source, which leaves rest empty
        // and leads to the syntax error.
        const std::string_view rest = pos < m_source.size() ? m_source.substr(pos) : std::string_view();
        if (rest.substr(0, 3) == "---" || rest.substr(0, 1) == "%")
            throw YamlError("YAML text holds more than one document" + _at(mark));
        throw YamlError("YAML syntax error" + _at(mark) + ": content after the end of the document");
    }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        Json v;
        // Under Typed the default Json stays null; under Text the word as written, which is empty
        // for an empty node, becomes a string and is counted as text.
        if (m_policy == YamlScalarPolicy::Text) {
            std::string text = _nullText(mark);
            _countText(text.size(), mark);
            v = std::move(text);
        }
        _countNodes(1, mark);
        _complete(std::move(v), 0, anchor, mark, m_nodes - 1, m_text);
    }

    void OnAlias(const YAML::Mark &mark, YAML::anchor_t anchor) override
    {
        const auto it = m_anchors.find(anchor);
        // The map is filled only when an anchored node completes, so an alias met while its own
        // node is still open, or naming an unknown anchor, ends here.
        if (it == m_anchors.end())
            throw YamlError("YAML alias refers to a node that contains it" + _at(mark));
        const _Anchored &a = it->second;
        // The copied node adds its own depth below the frames now open, so the same depth limit
        // holds after expansion.
        if (static_cast<int>(m_frames.size()) + a.depth > m_limits.maxDepth)
            throw YamlError("YAML nesting too deep (more than " + std::to_string(m_limits.maxDepth) + " levels)" +
                            _at(mark));
        // Each alias charges the anchored node's full node and text counts again: a 10-node anchor
        // aliased 1000 times adds 10000 nodes, which is how repeated aliases are kept within the
        // limits.
        _countNodes(a.nodes, mark);
        _countText(a.text, mark);
        // An anchored plain 1.10 resolves to the number 1.1; an alias to it under a text key gets
        // the string "1.10" back, not the number turned into text.
        if (a.hasWritten && _keepsText()) {
            _complete(Json(a.written), 0, YAML::NullAnchor, mark, 0, 0);
            return;
        }
        _complete(Json(a.value), a.depth, YAML::NullAnchor, mark, 0, 0);
    }

    void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor,
                  const std::string &value) override
    {
        _countNodes(1, mark);
        _countText(value.size(), mark);
        const qsizetype textBefore = m_text - static_cast<qsizetype>(value.size());
        // Only scalars whose tag is "?" are resolved; any other tag, and the Text policy, keep the
        // value as a string.
        if (m_policy == YamlScalarPolicy::Text || tag != "?") {
            _complete(Json(value), 0, anchor, mark, m_nodes - 1, textBefore);
            return;
        }
        Json v = _resolvePlain(value);
        const bool resolved = v.is_number() || v.is_boolean();
        // The anchor is stored here with the typed value and, when typed, the written text;
        // _complete below then gets NullAnchor so that it does not overwrite this entry.
        if (anchor != YAML::NullAnchor) {
            // The alias decides by its own key whether it wants the text.
            m_anchors[anchor] =
                _Anchored{v, 1, static_cast<qsizetype>(value.size()), 0, resolved, resolved ? value : std::string()};
        }
        // For a key listed in textKeys, version: 1.10 stays the string "1.10" instead of becoming
        // the number 1.1.
        if (resolved && _keepsText())
            v = value;
        _complete(std::move(v), 0, YAML::NullAnchor, mark, m_nodes - 1, textBefore);
    }

    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        _open(Json::array(), false, anchor, mark);
    }
    void OnSequenceEnd() override { _close(); }

    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override
    {
        _open(Json::object(), true, anchor, mark);
    }
    void OnMapEnd() override { _close(); }

private:
    // One open sequence or mapping. For a mapping, haveKey alternates as each key and then its
    // value completes; nodesBefore and textBefore hold the counters at the frame's start, and
    // childDepth the deepest child, for the anchor record.
    struct _Frame {
        Json value;
        bool isMap = false;
        bool haveKey = false;
        std::string key;
        YAML::anchor_t anchor = YAML::NullAnchor;
        YAML::Mark mark;
        qsizetype nodesBefore = 0;
        qsizetype textBefore = 0;
        int childDepth = 0;
    };
    struct _Anchored {
        Json value;
        qsizetype nodes = 0;
        qsizetype text = 0;
        int depth = 0;
        // A plain scalar typed as a number or boolean: its text as written.
        bool hasWritten = false;
        std::string written;
    };

    // Whether the value now arriving belongs to a key that wants its text.
    bool _keepsText() const
    {
        // Only a value directly inside a mapping, after its key, can qualify; sequence items and
        // the keys themselves never keep their text.
        if (!m_textKeys || m_frames.empty())
            return false;
        const _Frame &parent = m_frames.back();
        if (!parent.isMap || !parent.haveKey)
            return false;
        return std::find(m_textKeys->begin(), m_textKeys->end(), parent.key) != m_textKeys->end();
    }

    void _countNodes(qsizetype n, const YAML::Mark &mark)
    {
        m_nodes += n;
        if (m_nodes > m_limits.maxNodes)
            throw YamlError("YAML document too large after alias expansion (more than " +
                            std::to_string(m_limits.maxNodes) + " nodes)" + _at(mark));
    }

    void _countText(qsizetype n, const YAML::Mark &mark)
    {
        m_text += n;
        if (m_text > m_limits.maxTextBytes)
            throw YamlError("YAML document too large after alias expansion (more than " +
                            std::to_string(m_limits.maxTextBytes) + " bytes of text)" + _at(mark));
    }

    void _open(Json value, bool isMap, YAML::anchor_t anchor, const YAML::Mark &mark)
    {
        if (static_cast<int>(m_frames.size()) + 1 > m_limits.maxDepth)
            throw YamlError("YAML nesting too deep (more than " + std::to_string(m_limits.maxDepth) + " levels)" +
                            _at(mark));
        _countNodes(1, mark);
        _Frame f;
        f.value = std::move(value);
        f.isMap = isMap;
        f.anchor = anchor;
        f.mark = mark;
        f.nodesBefore = m_nodes - 1;
        f.textBefore = m_text;
        m_frames.push_back(std::move(f));
    }

    void _close()
    {
        _Frame f = std::move(m_frames.back());
        m_frames.pop_back();
        // A collection's depth is its deepest child plus one, with scalars counting 0: an empty
        // list is 1 and a list of lists is 2.
        _complete(std::move(f.value), f.childDepth + 1, f.anchor, f.mark, f.nodesBefore, f.textBefore);
    }

    // Places a finished node into its parent (or as the root) and keeps a copy
    // for its anchor.
    void _complete(Json value, int depth, YAML::anchor_t anchor, const YAML::Mark &mark, qsizetype nodesBefore,
                   qsizetype textBefore)
    {
        if (anchor != YAML::NullAnchor)
            m_anchors[anchor] = _Anchored{value, m_nodes - nodesBefore, m_text - textBefore, depth, false, {}};
        if (m_frames.empty()) {
            m_root = std::move(value);
            m_haveRoot = true;
            return;
        }
        _Frame &parent = m_frames.back();
        parent.childDepth = std::max(parent.childDepth, depth);
        if (!parent.isMap) {
            parent.value.push_back(std::move(value));
            return;
        }
        if (!parent.haveKey) {
            // Keys must be strings after resolution, so an unquoted key such as 1 or true under
            // Typed throws, as does any sequence or mapping used as a key.
            if (!value.is_string())
                throw YamlError(std::string("YAML mapping key is not text (") + jsonKindName(value) + ")" + _at(mark));
            parent.key = value.get<std::string>();
            parent.haveKey = true;
            return;
        }
        // Last duplicate wins; ordered_json keeps the first position.
        parent.value[parent.key] = std::move(value);
        parent.haveKey = false;
    }

    // yaml-cpp reports plain `~`/`null` and empty nodes alike as null; for the
    // Text policy the written word is read back from the source. A word
    // followed by ':' is only taken in key position, since there the mark may
    // point at the next key of an enclosing mapping.
    std::string _nullText(const YAML::Mark &mark) const
    {
        if (mark.is_null() || mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= m_source.size())
            return {};
        const bool keyPosition = !m_frames.empty() && m_frames.back().isMap && !m_frames.back().haveKey;
        std::size_t i = static_cast<std::size_t>(mark.pos);
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        // Skip node properties (anchor, tag) that precede the value.
        while (i < m_source.size() && (m_source[i] == '&' || m_source[i] == '!')) {
            while (i < m_source.size() && !blank(m_source[i]) && m_source[i] != '\n' && m_source[i] != '\r')
                ++i;
            while (i < m_source.size() && blank(m_source[i]))
                ++i;
        }
        // The word must end at a blank, a line end, flow punctuation or a comment, so a longer
        // word that merely starts with null is never taken.
        for (std::string_view word : {"null", "Null", "NULL", "~"}) {
            if (m_source.substr(i, word.size()) != word)
                continue;
            const std::size_t after = i + word.size();
            if (after == m_source.size())
                return std::string(word);
            const char c = m_source[after];
            if (blank(c) || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}' || c == '#' ||
                (keyPosition && c == ':'))
                return std::string(word);
        }
        return {};
    }

    std::string_view m_source;
    YamlScalarPolicy m_policy;
    YamlLimits m_limits;
    const std::vector<std::string> *m_textKeys = nullptr;
    std::vector<_Frame> m_frames;
    std::unordered_map<YAML::anchor_t, _Anchored> m_anchors;
    Json m_root;
    bool m_haveRoot = false;
    int m_documents = 0;
    qsizetype m_nodes = 0;
    qsizetype m_text = 0;
};

Json _convert(const QByteArray &text, YamlScalarPolicy policy, const YamlLimits &limits,
              const std::vector<std::string> *textKeys)
{
    // Checked on the raw size before any parsing, so an oversized input costs nothing beyond this
    // comparison.
    if (text.size() > limits.maxBytes)
        throw YamlError("YAML input too large (" + std::to_string(text.size()) + " bytes, limit " +
                        std::to_string(limits.maxBytes) + ")");
    std::string_view source(text.constData(), static_cast<std::size_t>(text.size()));
    if (source.substr(0, 3) == "\xEF\xBB\xBF")
        source.remove_prefix(3); // keeps marks equal to byte offsets
    _MemoryBuffer buffer(source.data(), source.size());
    std::istream in(&buffer);
    _Builder builder(source, policy, limits, textKeys);
    try {
        YAML::Parser parser(in);
        // Text with no document at all, empty or holding only comments, converts to null.
        if (!parser.HandleNextDocument(builder))
            return nullptr;
        if (parser.HandleNextDocument(builder))
            throw YamlError("YAML text holds more than one document");
    } catch (const YAML::Exception &e) {
        throw YamlError("YAML syntax error" + _at(e.mark) + ": " + e.msg);
    }
    return builder.takeRoot();
}

} // namespace

Json yamlToJson(const QByteArray &text, YamlScalarPolicy policy, YamlLimits limits)
{
    return _convert(text, policy, limits, nullptr);
}

Json yamlToJsonKeepingText(const QByteArray &text, const std::vector<std::string> &textKeys, YamlLimits limits)
{
    // The policy is always Typed here, since text keys matter only where scalars would otherwise
    // be resolved.
    return _convert(text, YamlScalarPolicy::Typed, limits, &textKeys);
}
