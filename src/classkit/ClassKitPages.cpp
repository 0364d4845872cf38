#include "classkit/ClassKit.h"

#include "classkit/FileName.h"
#include "platform/core/WholeFile.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

namespace zelvo {

namespace {

const char* const styleSheet =
    ":root{--bg:#0F2A21;--card:#143629;--text:#F3EFE6;--muted:#9DC2B1;--brand:#1FA971;--mint:#7FE8B8}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--bg);color:var(--text);font:15px/1.5 -apple-system,system-ui,sans-serif}\n"
    "main{max-width:1200px;margin:0 auto;padding:28px 16px;display:grid;gap:24px;"
    "grid-template-columns:minmax(0,1fr) 320px}\n"
    "@media (max-width:860px){main{grid-template-columns:1fr}}\n"
    "h1{grid-column:1/-1;margin:0;font-size:26px}\n"
    "video{width:100%;border-radius:14px;background:#000}\n"
    "aside{display:grid;gap:18px;align-content:start}\n"
    "section{background:var(--card);border-radius:14px;padding:14px}\n"
    "h2{margin:0 0 8px;font-size:12px;letter-spacing:.1em;text-transform:uppercase;color:var(--muted)}\n"
    "ul{list-style:none;margin:0;padding:0}\n"
    "li+li{margin-top:4px}\n"
    "button,a{display:flex;gap:10px;width:100%;padding:7px 9px;border:0;border-radius:9px;background:none;"
    "color:var(--text);font:inherit;text-align:left;text-decoration:none;cursor:pointer}\n"
    "button:hover,a:hover{background:rgba(127,232,184,.1)}\n"
    "button span{color:var(--mint);font-variant-numeric:tabular-nums;min-width:46px}\n"
    "em{font-style:normal;font-size:11px;color:var(--bg);background:var(--mint);border-radius:6px;padding:1px 6px;"
    "align-self:center}\n"
    "footer{grid-column:1/-1;color:var(--muted);font-size:12px}";

// play() is refused where the page may not start sound by itself; the jump still happens.
const char* const script =
    "const v=document.getElementById(\"v\");\n"
    "document.querySelectorAll(\"button[data-t]\").forEach(b=>b.addEventListener(\"click\",()=>{"
    "v.currentTime=Number(b.dataset.t);const p=v.play();if(p)p.catch(()=>{});}));";

QString credit() {
    return QStringLiteral("Elaborado con Zelvo Studio · ") + QString::fromLatin1(ClassKit::makerSite);
}

QString escapeHtml(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}

// Percent forms of every UTF-8 byte outside the characters a URL path may hold, less "?" and "#".
QString percentEncodePath(const QString& path) {
    static const QByteArray allowed = "!$&'()*+,-./:=_~@";
    const QByteArray bytes = path.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            allowed.contains(c)) {
            out += QLatin1Char(c);
        } else {
            out += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

QString href(const QString& relativePath) {
    return escapeHtml(percentEncodePath(relativePath));
}

QString fileUrl(const QString& location) {
    QString path = location.startsWith(QLatin1Char('/')) ? location : QLatin1Char('/') + location;
    std::error_code error;
    if (!path.endsWith(QLatin1Char('/')) && fs::is_directory(FileName::toPath(path), error)) {
        path += QLatin1Char('/');
    }
    return QStringLiteral("file://") + percentEncodePath(path);
}

// The shortest decimal text that reads back as the same double; whole numbers keep ".0".
QString numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Chapter::clampedTime(value));
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}

// A copy's path as the record names it, when it lies in Material; an edited record cannot make a
// link point anywhere else.
std::optional<QString> copiedPath(const ClassKit::ClassData& data, const KitItem& item) {
    const auto it = data.copied.find(item.id);
    if (it == data.copied.end()) {
        return std::nullopt;
    }
    const QString& path = it->second;
    const QString prefix = QString::fromLatin1(ClassKit::materialName) + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.size() == prefix.size() || path.split(QLatin1Char('/')).contains(u"..")) {
        return std::nullopt;
    }
    return path;
}

std::vector<Chapter> sortedChapters(const std::vector<Chapter>& chapters) {
    std::vector<Chapter> sorted = chapters;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Chapter& a, const Chapter& b) {
        return Chapter::clampedTime(a.time) < Chapter::clampedTime(b.time);
    });
    return sorted;
}

int64_t wholeSeconds(double seconds) {
    return static_cast<int64_t>(std::floor(Chapter::clampedTime(seconds)));
}

QString kindLabel(KitItem::Kind kind) {
    switch (kind) {
    case KitItem::Kind::file:
        return QStringLiteral("Archivo");
    case KitItem::Kind::link:
        return QStringLiteral("Link");
    case KitItem::Kind::video:
        return QStringLiteral("Video");
    }
    return {};
}

QString materialEntry(const ClassKit::ClassData& data, const KitItem& item) {
    QString address;
    if (item.kind == KitItem::Kind::file) {
        const auto copy = copiedPath(data, item);
        address = copy ? href(*copy) : escapeHtml(fileUrl(item.location));
    } else {
        // Only web addresses become live links. The text itself must begin with the scheme: browsers
        // drop leading blanks and inner tabs, so a looser test could let "javascript:" through.
        static const QStringList webPrefixes{QStringLiteral("http://"), QStringLiteral("https://"),
                                             QStringLiteral("ftp://")};
        const bool isWeb = std::any_of(webPrefixes.begin(), webPrefixes.end(), [&](const QString& prefix) {
            return item.location.startsWith(prefix, Qt::CaseInsensitive);
        });
        if (isWeb) {
            address = escapeHtml(item.location);
        }
    }
    const QString target = address.isNull() ? QString() : QStringLiteral(" href=\"") + address + QLatin1Char('"');
    return QStringLiteral("<li><a") + target + QStringLiteral(" target=\"_blank\"><em>") + kindLabel(item.kind) +
           QStringLiteral("</em>") + escapeHtml(item.title) + QStringLiteral("</a></li>");
}

// A failure keeps the previous page and is told through WholeFile's observer.
void writeText(const fs::path& path, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    try {
        WholeFile::write(path, std::string_view(bytes.constData(), bytes.size()));
    } catch (const Error&) {
    }
}

} // namespace

QString ClassKit::timeStamp(double seconds) {
    const int64_t s = wholeSeconds(seconds);
    if (s < 3600) {
        return QStringLiteral("%1:%2")
            .arg(s / 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ClassKit::youtubeIndex(const std::vector<Chapter>& chapters) {
    QStringList lines{QStringLiteral("00:00 Inicio")};
    int64_t lastSecond = 0;
    for (const Chapter& chapter : sortedChapters(chapters)) {
        const int64_t second = wholeSeconds(chapter.time);
        if (second > lastSecond) {
            lines << timeStamp(chapter.time) + QLatin1Char(' ') + chapter.title;
            lastSecond = second;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString ClassKit::indexText(const ClassData& data) {
    QStringList lines{FileName::withoutExtension(data.video), QString(),
                      QStringLiteral("ÍNDICE (para pegar en la descripción de YouTube)"), QString(),
                      youtubeIndex(data.chapters)};
    QStringList links;
    QStringList files;
    for (const KitItem& item : data.items) {
        if (item.kind == KitItem::Kind::file) {
            const auto copy = copiedPath(data, item);
            files << QStringLiteral("• ") + item.title + (copy ? QStringLiteral(" (") + *copy + QLatin1Char(')') : QString());
        } else {
            links << QStringLiteral("• ") + item.title + QStringLiteral(": ") + item.location;
        }
    }
    if (!links.isEmpty()) {
        lines << QString() << QStringLiteral("LINKS") << QString() << links;
    }
    if (!files.isEmpty()) {
        lines << QString() << QStringLiteral("MATERIAL") << QString() << files;
    }
    lines << QString() << credit();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString ClassKit::pageText(const ClassData& data) {
    const QString base = escapeHtml(FileName::withoutExtension(data.video));
    QString page;
    page += QStringLiteral("<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    page += QStringLiteral("<title>") + base + QStringLiteral("</title>\n");
    page += QStringLiteral("<style>\n") + QString::fromUtf8(styleSheet) + QStringLiteral("\n</style></head>");
    page += QStringLiteral("<body><main>\n");
    page += QStringLiteral("<h1>") + base + QStringLiteral("</h1>\n");
    page += QStringLiteral("<video id=\"v\" src=\"../") + href(data.video) +
            QStringLiteral("\" controls preload=\"metadata\"></video>\n");

    page += QStringLiteral("<aside>\n<section><h2>Índice</h2><ul>");
    for (const Chapter& chapter : sortedChapters(data.chapters)) {
        page += QStringLiteral("<li><button data-t=\"") + numberText(chapter.time) + QStringLiteral("\"><span>") +
                timeStamp(chapter.time) + QStringLiteral("</span>") + escapeHtml(chapter.title) +
                QStringLiteral("</button></li>");
    }
    page += QStringLiteral("</ul></section>\n");
    if (!data.items.empty()) {
        page += QStringLiteral("<section><h2>Material y links</h2><ul>");
        for (const KitItem& item : data.items) {
            page += materialEntry(data, item);
        }
        page += QStringLiteral("</ul></section>");
    }
    page += QStringLiteral("\n</aside>\n");
    page += QStringLiteral("<footer>") + escapeHtml(credit()) + QStringLiteral("</footer>\n");
    page += QStringLiteral("</main>\n<script>\n") + QString::fromUtf8(script) +
            QStringLiteral("\n</script></body></html>");
    return page;
}

void ClassKit::writePages(const ClassData& data, const fs::path& folder) {
    writeText(folder / indexName, indexText(data));
    writeText(folder / pageName, pageText(data));
}

} // namespace zelvo
