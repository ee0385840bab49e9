// Replays a fuzz target without libFuzzer, as part of the test suite: every
// file of the given folders, then a fixed number of mutations of each. The
// mutations come from a generator with a fixed seed, so every run feeds the
// same inputs and a failure can be repeated. Under the sanitizer build a
// fault in the parser ends the program with the sanitizer's report; the
// input that caused it is written to the temporary folder first (its path is
// printed), ready to be added to the corpus.
//
//   fuzz_pac_list [--mutations N] CORPUS_FOLDER...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// Present when the program is built with a sanitizer.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbers at the edges of what the parsers convert.
const std::string_view kNumbers[] = {
    "0",
    "-1",
    "1e308",
    "-1e308",
    "1e999",
    "NaN",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775809",
    "18446744073709551616",
    "4294967296",
    "0.000000001",
    "99999999999",
};
// Bytes and texts that often change how a parser reads the rest.
const std::string_view kTokens[] = {
    "\"",
    "'",
    "\\",
    "\n",
    "\r\n",
    "\t",
    " ",
    "{",
    "}",
    "[",
    "]",
    ":",
    ",",
    "-",
    ".",
    "/",
    "=",
    "#",
    "null",
    "true",
    "\"\"",
    "[]",
    "{}",
    "\xc3",
    "\xe4\xb8\xad",
    "\xf0\x9f\x98\x80",
    "\xff",
    std::string_view("\0", 1),
    "\x1b[",
    "%00",
    "\\u0000",
    "\\ud800",
    "- '",
    "+.",
    "&#",
    "<br>",
    "<",
    ">",
    "&amp;",
    "key: ",
    "- ",
    "~",
    "*a",
    "&a ",
    "!!binary ",
};

class Mutator {
public:
    explicit Mutator(const std::vector<Bytes> &corpus) : m_corpus(corpus), m_rng(0x0f0f5eedULL) {}

    Bytes mutate(const Bytes &input)
    {
        Bytes out = input;
        const unsigned steps = 1 + below(4);
        for (unsigned i = 0; i < steps; ++i)
            step(out);
        return out;
    }

private:
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : m_rng() % n; }
    std::size_t position(const Bytes &b) { return std::size_t(below(b.size() + 1)); }

    void step(Bytes &b)
    {
        switch (below(9)) {
        case 0: // flip a bit
            if (!b.empty())
                b[below(b.size())] ^= std::uint8_t(1u << below(8));
            break;
        case 1: // any byte
            if (!b.empty())
                b[below(b.size())] = std::uint8_t(below(256));
            break;
        case 2: { // insert a token or a number
            const std::string_view t =
                below(4) == 0 ? kNumbers[below(std::size(kNumbers))] : kTokens[below(std::size(kTokens))];
            b.insert(b.begin() + std::ptrdiff_t(position(b)), t.begin(), t.end());
            break;
        }
        case 3: { // remove a range
            if (b.empty())
                break;
            const std::size_t from = std::size_t(below(b.size()));
            const std::size_t n = 1 + std::size_t(below(std::min<std::size_t>(b.size() - from, 64)));
            b.erase(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
            break;
        }
        case 4: { // repeat a range
            if (b.empty() || b.size() > (1u << 20))
                break;
            const std::size_t from = std::size_t(below(b.size()));
            const std::size_t n = 1 + std::size_t(below(std::min<std::size_t>(b.size() - from, 256)));
            const Bytes piece(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
            const std::size_t times = 1 + std::size_t(below(8));
            for (std::size_t k = 0; k < times; ++k)
                b.insert(b.begin() + std::ptrdiff_t(from), piece.begin(), piece.end());
            break;
        }
        case 5: // cut the end off
            b.resize(position(b));
            break;
        case 6: { // splice in a piece of another seed
            const Bytes &other = m_corpus[below(m_corpus.size())];
            if (other.empty())
                break;
            const std::size_t from = std::size_t(below(other.size()));
            const std::size_t n = 1 + std::size_t(below(other.size() - from));
            b.insert(b.begin() + std::ptrdiff_t(position(b)), other.begin() + std::ptrdiff_t(from),
                     other.begin() + std::ptrdiff_t(from + n));
            break;
        }
        case 7: // swap two bytes
            if (b.size() > 1)
                std::swap(b[below(b.size())], b[below(b.size())]);
            break;
        default: { // replace a run of digits with an extreme number
            auto digit = std::find_if(b.begin() + std::ptrdiff_t(below(b.size() + 1)), b.end(),
                                      [](std::uint8_t c) { return c >= '0' && c <= '9'; });
            if (digit == b.end())
                break;
            auto end = std::find_if(digit, b.end(), [](std::uint8_t c) { return c < '0' || c > '9'; });
            const std::string_view t = kNumbers[below(std::size(kNumbers))];
            b.insert(b.erase(digit, end), t.begin(), t.end());
            break;
        }
        }
    }

    const std::vector<Bytes> &m_corpus;
    std::mt19937_64 m_rng;
};

Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes *g_current = nullptr;
std::string g_name;

// Keeps the input that ended the program, for the corpus.
void saveCurrent()
{
    if (!g_current)
        return;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("crash-" + g_name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(g_current->data()), std::streamsize(g_current->size()));
    std::fprintf(stderr, "replay: the failing input is in %s\n", path.string().c_str());
}

void run(const Bytes &input)
{
    g_current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_current = nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    g_name = std::filesystem::path(argv[0]).filename().string();
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(saveCurrent);
    std::set_terminate([] {
        if (const std::exception_ptr escaped = std::current_exception()) {
            try {
                std::rethrow_exception(escaped);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "replay: exception escaped: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "replay: exception escaped\n");
            }
        }
        saveCurrent();
        std::abort();
    });
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long mutations = 400;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no corpus files given\n");
        return 2;
    }

    std::vector<Bytes> corpus;
    for (const auto &file : files)
        corpus.push_back(readFile(file));
    for (const Bytes &input : corpus)
        run(input);
    Mutator mutator(corpus);
    for (const Bytes &input : corpus)
        for (long i = 0; i < mutations; ++i)
            run(mutator.mutate(input));
    std::printf("replay: %zu corpus files and %ld mutations of each ran\n", corpus.size(), mutations);
    return 0;
}
