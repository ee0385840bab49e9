#pragma once

#include "platform/json/json.h"

#include <QByteArray>

#include <stdexcept>

// Input that is not YAML, or that exceeds a limit.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct YamlLimits {
    // Input larger than this is refused before parsing.
    qsizetype maxBytes = 16 * 1024 * 1024;
    // Nodes produced while converting (aliases expanded); caps billion-laughs.
    qsizetype maxNodes = 2'000'000;
    // Nesting depth of sequences/maps; guards the parser's and the
    // converter's recursion.
    int maxDepth = 256;
};

// How scalars become JSON values.
// - Text: every scalar becomes a JSON string holding its source text exactly
//   (after YAML's own unquoting/folding), e.g. `password: 012345` -> "012345",
//   `ok: true` -> "true", `x: ~` -> "~". An empty plain value (`key:`)
//   becomes "" in Text and null in Typed.
// - Typed: plain (unquoted, untagged) scalars that match the YAML 1.2 core
//   schema become null (`null`, `Null`, `NULL`, `~`, empty), booleans
//   (`true`/`True`/`TRUE`, `false`/...), integers (decimal `[-+]?[0-9]+`,
//   `0o17` octal, `0x1F` hex) or reals (`1e3`, `.5`, `.inf`, `-.Inf`, `.nan`).
//   Quoted scalars and everything else stay strings. Note `012345` is a
//   decimal integer 12345 under the core schema: the leading zero is lost,
//   so callers that need names or passwords as written use Text (or quote
//   them in the document). Integers that do not fit in int64 stay strings;
//   reals such as `1e3` become JSON reals (1000.0), never integers.
// Mapping keys are always strings (their source text) under both policies;
// a non-scalar key is refused. Duplicate keys: the last one wins (common
// YAML loader behaviour), the key keeps the position of its first occurrence.
// Merge keys (`<<`) are not interpreted: they stay an ordinary key.
// Multi-document input: only the first document is converted; an empty
// document gives null.
enum class YamlScalarPolicy { Text, Typed };

Json yamlToJson(const QByteArray &text, YamlScalarPolicy policy = YamlScalarPolicy::Typed,
                YamlLimits limits = {});
