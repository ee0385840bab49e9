/*
 * Builds the fixed table of presets and filters it against the routes that already exist. Each
 * entry is made by the local preset() helper, which converts the C string literals to QStrings and
 * adds an opaque alpha byte to the colour. offeredPresets() walks that table in order and keeps
 * only the presets whose id no route uses.
 */
#include "pages/rules/app_presets.h"

#include <QSet>

namespace {

AppPreset preset(const char *id, const char *label, const char *letter, quint32 rgb, QStringList domains,
                 std::optional<QString> packageName)
{
    // OR-ing in 0xff000000 sets the alpha byte of a 0xRRGGBB value, so 0x0063E5 becomes
    // 0xff0063E5, a fully opaque colour in QRgb form.
    return AppPreset{QString::fromUtf8(id), QString::fromUtf8(label), QString::fromUtf8(letter),
                     0xff000000u | rgb,     std::move(domains),       std::move(packageName)};
}

} // namespace

// The table order is the order in which presets are offered; one entry carries std::nullopt
// instead of a package name.
const QList<AppPreset> appPresets = {
    preset("netflix", "Netflix", "N", 0xE50914, {"netflix.com", "netflix.net", "nflxvideo.net", "nflximg.net"},
           QStringLiteral("com.netflix.mediaclient")),
    preset("disney", "Disney+", "D", 0x0063E5, {"disneyplus.com", "disney-plus.net", "dssott.com", "bamgrid.com"},
           QStringLiteral("com.disney.disneyplus")),
    preset("chatgpt", "ChatGPT", "C", 0x10A37F, {"chatgpt.com", "openai.com", "oaistatic.com", "oaiusercontent.com"},
           QStringLiteral("com.openai.chatgpt")),
    preset("youtube", "YouTube", "Y", 0xFF0000, {"youtube.com", "youtu.be", "googlevideo.com", "ytimg.com"},
           QStringLiteral("com.google.android.youtube")),
    preset("tiktok", "TikTok", "T", 0x69C9D0, {"tiktok.com", "tiktokcdn.com", "tiktokv.com"},
           QStringLiteral("com.zhiliaoapp.musically")),
    preset("spotify", "Spotify", "S", 0x1DB954, {"spotify.com", "scdn.co", "spotifycdn.com"},
           QStringLiteral("com.spotify.music")),
    preset("telegram", "Telegram", "T", 0x2CA5E0, {"telegram.org", "t.me", "telegram.me"},
           QStringLiteral("org.telegram.messenger")),
    preset("twitter", "X (Twitter)", "X", 0x1D9BF0, {"x.com", "twitter.com", "twimg.com"},
           QStringLiteral("com.twitter.android")),
    preset("google", "Google", "G", 0x4285F4, {"google.com", "googleapis.com", "gstatic.com", "googleusercontent.com"},
           std::nullopt),
    preset("github", "GitHub", "G", 0x24292F, {"github.com", "githubusercontent.com", "githubassets.com"},
           QStringLiteral("com.github.android")),
    preset("claude", "Claude AI", "C", 0xD97757, {"claude.ai", "anthropic.com"},
           QStringLiteral("com.anthropic.claude")),
    preset("instagram", "Instagram", "I", 0xE1306C, {"instagram.com", "cdninstagram.com"},
           QStringLiteral("com.instagram.android")),
};

QList<AppPreset> offeredPresets(const QList<AppRoute> &routes)
{
    // The ids of existing routes go into a set, so each preset check is a hash lookup rather than
    // a scan of the routes; duplicate route ids simply collapse.
    QSet<QString> taken;
    for (const AppRoute &r : routes)
        taken.insert(r.id);
    QList<AppPreset> out;
    // Iterating the table rather than the set keeps table order. With no routes every preset is
    // returned, and when every preset id is taken the result is empty.
    for (const AppPreset &p : appPresets) {
        if (!taken.contains(p.id))
            out << p;
    }
    return out;
}
