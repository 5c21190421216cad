// SPDX-License-Identifier: GPL-3.0-or-later
// The preview with the worst messages a server can send for it: how long reading one
// takes, how long the window takes to show it, and the memory it costs. One figure a
// line ("name: value"), each the median of five runs.

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "preview/MessagePreview.h"
#include "toolkit/ToolkitApplication.h"
#include "ui/PreviewWindow.h"

namespace {

constexpr int kRuns = 5;

QByteArray Repeated(const QByteArray& head, const QByteArray& unit, qsizetype size)
{
    QByteArray out = head;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    return out;
}

QByteArray Pseudorandom(qsizetype size)
{
    QByteArray out(size, '\0');
    quint32 seed = 1;
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

double MedianMs(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

// Every *.txt below `folder` (one message a file, as public mail corpora hold them)
// through the reader: the figures say how long one message takes, and which one took
// longest. A crash or a hang stops the run, which is what it is there to find.
int ReadCorpus(const QString& folder)
{
    // Real spam is full of markup Qt complains about (colour names without "#"): the
    // figures are what counts here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtWarningMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    std::vector<std::pair<double, QString>> times;
    size_t unreadable = 0;
    QDirIterator files(folder, {QStringLiteral("*.txt")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray message = file.readAll();
        QElapsedTimer timer;
        timer.start();
        const TMessagePreview preview = ReadMessagePreview(message);
        times.emplace_back(static_cast<double>(timer.nsecsElapsed()) / 1e6, path);
        unreadable += !preview.Readable;
    }
    if (times.empty()) {
        std::fprintf(stderr, "preview_bench: no *.txt message below %s\n", qPrintable(folder));
        return 1;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))].first;
    };
    std::printf("corpus_messages: %zu\n", times.size());
    std::printf("corpus_unreadable: %zu\n", unreadable);
    std::printf("corpus_read_median_ms: %.2f\n", at(0.5));
    std::printf("corpus_read_p99_ms: %.2f\n", at(0.99));
    std::printf("corpus_read_slowest_ms: %.2f\n", times.back().first);
    std::printf("corpus_read_slowest_file: %s\n",
                qPrintable(QDir(folder).relativeFilePath(times.back().second)));
    return 0;
}

}  // namespace

// preview_bench             the worst messages a server can send
// preview_bench corpus DIR  every message file below DIR
int main(int argc, char** argv)
{
    TMimeLibrary mime;
    tk::TApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "corpus")
        return ReadCorpus(QString::fromLocal8Bit(argv[2]));
    const qsizetype size = 5 * 1024 * 1024;
    const QByteArray plain = "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    const QByteArray html = "Content-Type: text/html; charset=utf-8\r\n\r\n";
    QByteArray styled = html + "<style>";
    for (int i = 0; styled.size() < 500 * 1024; ++i)
        styled += "div p.c" + QByteArray::number(i) + " span{color:red}\r\n";
    styled += "</style>" + Repeated({}, "<div><p class=c1><span>x</span></p></div>\r\n", 400 * 42);
    QByteArray attachments = "Content-Type: multipart/mixed; boundary=z\r\n\r\n";
    for (int i = 0; i < 10000; ++i)
        attachments += "--z\r\nContent-Type: application/octet-stream; name=f" +
                       QByteArray::number(i) + "\r\n\r\nx\r\n";

    const struct {
        const char* name;
        QByteArray message;
    } cases[] = {
        {"lines_5mb", Repeated(plain, QByteArray(76, 'a') + "\r\n", size)},
        {"one_line_5mb", Repeated(plain, "a", size)},
        {"cjk_one_line_5mb", Repeated(plain, "\xE4\xB8\xAD\xE6\x96\x87", size)},
        {"garbage_labelled_utf8_5mb", plain + Pseudorandom(size)},
        {"html_nested_div_1mb", Repeated(html, "<div>", 1024 * 1024)},
        {"html_style_sheet_500kb", styled},
        {"attachments_10k", attachments},
    };
    TPreviewWindow window;
    for (const auto& c : cases) {
        const double read = MedianMs([&] { ReadMessagePreview(c.message); });
        const double shown = MedianMs([&] {
            window.ShowMessage(1, c.message.size(), c.message, false, false);
            window.grab();
        });
        std::printf("preview_read_%s_ms: %.1f\n", c.name, read);
        std::printf("preview_window_%s_ms: %.1f\n", c.name, shown);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("preview_peak_rss_mb: %ld\n", usage.ru_maxrss / 1024);
    return 0;
}
