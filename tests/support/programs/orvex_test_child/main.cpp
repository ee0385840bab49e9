// Helper program for process tests. Each argument is one step, run in order:
//   out:TEXT      TEXT and a line break on standard output
//   err:TEXT      the same on standard error
//   outpart:TEXT  TEXT on standard output without a line break (flushed)
//   errpart:TEXT  the same on standard error
//   lines:N:TEXT  N lines "TEXT0".."TEXT<N-1>" on standard output at once
//   sleep:MS      pause
//   ignore-term   ignore SIGTERM from now on (no effect on Windows)
//   pid           "pid:<own process id>" on standard output
//   hang          wait until killed
//   exit:N        end with exit code N
//   echo-args     every following argument as "arg:<argument>", then exit 0
//   spawn ARGS    start this program again with ARGS through ChildProcess,
//                 print "grandchild:<pid>" and wait until killed
//   touch:PATH    create the file PATH (empty)
// Started without arguments, it takes its steps from the variable
// ORVEX_TEST_CHILD_STEPS (separated by "|"), for starts that pass none.
// TEXT understands \e (escape), \n, \r, \\ and \xHH (one byte).
#include "platform/process/child_process.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <shellapi.h>
#endif

namespace {

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'e': out += '\x1b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case 'x':
            if (i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            break;
        default:
            out += '\\';
            out += c;
            break;
        }
    }
    return out;
}

void put(FILE *stream, const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

bool startsWith(const std::string &s, const char *prefix, std::string *rest)
{
    const std::string p(prefix);
    if (s.compare(0, p.size(), p) != 0)
        return false;
    *rest = s.substr(p.size());
    return true;
}

int spawn(int argc, char **argv, int first)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = first; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    auto *child = new ChildProcess(&app);
    QTimer::singleShot(0, &app, [child, args] {
        [](ChildProcess *child, QStringList args) -> QCoro::Task<void> {
            try {
                co_await child->start(QCoreApplication::applicationFilePath(), args);
                put(stdout, "grandchild:" + std::to_string(child->processId()) + "\n");
            } catch (const ChildProcessError &e) {
                put(stderr, "spawn failed: " + e.message().toStdString() + "\n");
                QCoreApplication::exit(3);
            }
        }(child, args);
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The bytes asked for, as they are: text mode would add a carriage
    // return before every line break.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The arguments in UTF-8, as on Linux: the narrow ones Windows hands over
    // are in the ANSI code page, which loses what it cannot show.
    std::vector<std::string> utf8Arguments;
    std::vector<char *> utf8Argv;
    int wideCount = 0;
    if (LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount)) {
        for (int k = 0; k < wideCount; ++k)
            utf8Arguments.push_back(QString::fromWCharArray(wide[k]).toStdString());
        ::LocalFree(wide);
        for (std::string &argument : utf8Arguments)
            utf8Argv.push_back(argument.data());
        utf8Argv.push_back(nullptr);
        argc = wideCount;
        argv = utf8Argv.data();
    }
#endif
    std::vector<std::string> fromEnvironment;
    std::vector<char *> steps(argv, argv + argc);
    if (argc == 1) {
        if (const char *text = std::getenv("ORVEX_TEST_CHILD_STEPS")) {
            std::string rest(text);
            for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1))
                fromEnvironment.push_back(rest.substr(0, bar));
            fromEnvironment.push_back(rest);
        }
        for (std::string &step : fromEnvironment)
            steps.push_back(step.data());
        argc = int(steps.size());
        steps.push_back(nullptr);
        argv = steps.data();
    }
    for (int i = 1; i < argc; ++i) {
        const std::string step(argv[i]);
        std::string rest;
        if (startsWith(step, "out:", &rest)) {
            put(stdout, unescape(rest) + "\n");
        } else if (startsWith(step, "err:", &rest)) {
            put(stderr, unescape(rest) + "\n");
        } else if (startsWith(step, "outpart:", &rest)) {
            put(stdout, unescape(rest));
        } else if (startsWith(step, "errpart:", &rest)) {
            put(stderr, unescape(rest));
        } else if (startsWith(step, "lines:", &rest)) {
            const size_t colon = rest.find(':');
            const int n = std::atoi(rest.substr(0, colon).c_str());
            const std::string text = colon == std::string::npos ? std::string() : unescape(rest.substr(colon + 1));
            std::string block;
            for (int k = 0; k < n; ++k)
                block += text + std::to_string(k) + "\n";
            put(stdout, block);
        } else if (startsWith(step, "sleep:", &rest)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
        } else if (step == "ignore-term") {
#ifdef SIGTERM
            std::signal(SIGTERM, SIG_IGN);
#endif
        } else if (step == "pid") {
            put(stdout, "pid:" + std::to_string(QCoreApplication::applicationPid()) + "\n");
        } else if (step == "hang") {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        } else if (startsWith(step, "exit:", &rest)) {
            return std::atoi(rest.c_str());
        } else if (step == "echo-args") {
            for (int j = i + 1; j < argc; ++j)
                put(stdout, std::string("arg:") + argv[j] + "\n");
            return 0;
        } else if (startsWith(step, "touch:", &rest)) {
            if (FILE *file = std::fopen(rest.c_str(), "wb"))
                std::fclose(file);
        } else if (step == "spawn") {
            return spawn(argc, argv, i + 1);
        } else {
            put(stderr, "unknown step: " + step + "\n");
            return 2;
        }
    }
    return 0;
}
