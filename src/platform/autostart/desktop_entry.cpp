/*
 * Builds the text of an XDG autostart desktop entry and reads such text back. Writing applies two
 * layers to the executable: Exec quoting first, then string-value escaping. Reading undoes them in
 * the opposite order, unescaping the value before splitting it into arguments. startsProgram looks
 * only at the [Desktop Entry] group and compares the first Exec argument with the expected path,
 * so a hand-edited or foreign entry counts as not ours.
 */
#include "platform/autostart/desktop_entry.h"

#include <QHash>

namespace {

QString escapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    // Only a leading blank needs the \s escape, because trimmed() in mainGroup would drop it on
    // reading; a value " x" is written as \sx.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

QString unescapeString(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the very end has nothing to escape and is kept as it is; unknown
        // escapes keep both characters, so \q stays \q.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += n;
        }
    }
    return out;
}

// Keys of the [Desktop Entry] group with their raw (still escaped) values.
QHash<QString, QString> mainGroup(const QString &text)
{
    QHash<QString, QString> keys;
    bool inMain = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines with no '=' at all and lines whose key would be empty.
        if (!inMain || eq <= 0)
            continue;
        // insert replaces any earlier value, so when a key appears twice the last occurrence wins.
        keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

} // namespace

QString DesktopEntry::execValue(const QString &exePath)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : exePath) {
        // The quoting layer adds its backslashes first and escapeString later doubles every
        // backslash, so a path a\b becomes a\\b inside the quotes and a\\\\b in the file.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A '%' starts a field code in Exec, so a literal one is written as %%; execArguments
        // turns %% back into % after splitting.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeString(quoted);
}

QString DesktopEntry::autostartEntry(const QString &appName, const QString &exePath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeString(appName), execValue(exePath));
}

QStringList DesktopEntry::execArguments(const QString &execValue)
{
    // The string-value layer comes off first and quoting is parsed afterwards, the reverse of
    // execValue.
    const QString cmd = unescapeString(execValue);
    QStringList args;
    QString current;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < cmd.size(); ++i) {
        const QChar c = cmd[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character literally; a backslash as the
            // last character falls through and is kept.
            if (c == QLatin1Char('\\') && i + 1 < cmd.size()) {
                current += cmd[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    // An unclosed quote makes the whole value malformed, which is reported as an empty list.
    if (quoted)
        return {};
    if (inArg)
        args << current;
    // Only %% is undone; other field codes such as %u stay in the arguments as written.
    for (QString &a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

bool DesktopEntry::startsProgram(const QString &entryText, const QString &exePath)
{
    const QHash<QString, QString> keys = mainGroup(entryText);
    // Hidden=true or X-GNOME-Autostart-enabled=false disables the entry whatever its Exec says;
    // the comparison is exact text, so values such as True or yes do not count.
    if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    if (keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return false;
    const QStringList args = execArguments(keys.value(QStringLiteral("Exec")));
    // Only the first argument is compared, exactly and case-sensitively; extra arguments after it
    // do not prevent a match.
    return !args.isEmpty() && args.first() == exePath;
}
