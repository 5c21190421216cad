// SPDX-License-Identifier: GPL-3.0-or-later
// The learning filter's accuracy on the SpamAssassin public corpus, from headers alone:
// a private wordlist is trained on the headers of every even-numbered message of each
// folder, and the odd-numbered ones are marked through the program's own path (header
// lines as the POP3 client stores them -> mbox entry -> pipe -> scores -> fate). In the
// same run bogofilter scores the same headers itself, file by file; its verdicts must
// agree with the program's row for row, or the header was handed over wrongly.
//
//   triage_bench corpus DIR    DIR: the corpus's data folder (scripts/fetch-corpus)
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>

#include "core/TriageVerdict.h"
#include "triage/Bogofilter.h"

namespace {

using ovrilo::triage::TBogofilter;

enum class Kind { Ham, HardHam, Spam };

struct Message {
    Kind kind;
    std::vector<std::string> stored;  // as the POP3 client keeps TOP n 0's answer
    QString headerFile;               // the same header as a file, for bogofilter alone
};

// The header as TOP n 0 would send it: the file's lines up to the first empty one,
// without the mbox envelope line the corpus files start with (a POP3 server never sends
// that). Returns the header's bytes (LF line ends) and fills `stored` the client's way:
// line ends removed, dot-stuffed, "." last.
QByteArray HeaderOf(const QByteArray& file, std::vector<std::string>& stored)
{
    QByteArray header;
    qsizetype at = 0;
    bool first = true;
    while (at < file.size()) {
        qsizetype eol = file.indexOf('\n', at);
        if (eol < 0) eol = file.size();
        QByteArray line = file.mid(at, eol - at);
        at = eol + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (first && line.startsWith("From ")) {
            first = false;
            continue;
        }
        first = false;
        if (line.isEmpty()) break;
        header += line + '\n';
        // The server's dot-stuffing.
        if (line.startsWith('.')) line.prepend('.');
        stored.push_back(line.toStdString());
    }
    stored.push_back(".");
    return header + '\n';
}

int RunCorpus(const QString& folder)
{
    QTemporaryDir work;
    const QString wordlist = work.path() + QStringLiteral("/wordlist");
    std::vector<Message> test;
    QByteArray trainSpam, trainHam;
    QStringList groups = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& group : groups) {
        const Kind kind = group.startsWith(QStringLiteral("spam"))       ? Kind::Spam
                          : group.startsWith(QStringLiteral("hard-ham")) ? Kind::HardHam
                                                                         : Kind::Ham;
        QDir dir(folder + QLatin1Char('/') + group);
        const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        QDir().mkpath(work.path() + QLatin1Char('/') + group);
        for (qsizetype n = 0; n < files.size(); ++n) {
            QFile file(dir.filePath(files[n]));
            if (!file.open(QIODevice::ReadOnly)) return 1;
            Message message{
                kind, {}, work.path() + QLatin1Char('/') + group + QLatin1Char('/') + files[n]};
            const QByteArray header = HeaderOf(file.readAll(), message.stored);
            QFile out(message.headerFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(header) != header.size()) return 1;
            out.close();
            if (n % 2 == 0)
                (kind == Kind::Spam ? trainSpam : trainHam) +=
                    QFile::encodeName(message.headerFile) + '\n';
            else
                test.push_back(std::move(message));
        }
    }
    // Trained by bogofilter itself on the header files, as a user's own training would be.
    const auto run = [&](const QStringList& args, const QByteArray& input) {
        QProcess process;
        process.start(QStringLiteral("bogofilter"), args);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(-1);
        return process.readAllStandardOutput();
    };
    run({"-d", wordlist, "-s", "-b"}, trainSpam);
    run({"-d", wordlist, "-n", "-b"}, trainHam);

    QByteArray names;
    for (const Message& message : test) names += QFile::encodeName(message.headerFile) + '\n';
    std::map<QString, float> direct;
    for (const QByteArray& line : run({"-d", wordlist, "-T", "-b"}, names).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3) direct[QFile::decodeName(words[0])] = words[2].toFloat();
    }

    TBogofilter filter(nullptr, {}, wordlist);
    if (filter.Probe() != ovrilo::triage::FilterState::Ready) {
        std::fprintf(stderr, "triage_bench: the trained wordlist is not ready\n");
        return 1;
    }
    std::vector<float> scores(test.size(), -1);
    size_t answered = 0;
    QEventLoop loop;
    QObject::connect(&filter, &TBogofilter::Scored, [&](const QList<QPair<quint64, float>>& part) {
        for (const auto& [id, score] : part) scores[id] = score;
        answered += static_cast<size_t>(part.size());
        if (answered == test.size()) loop.quit();
    });
    bool failed = false;
    QObject::connect(&filter, &TBogofilter::Failed, [&] {
        failed = true;
        loop.quit();
    });
    for (size_t id = 0; id < test.size(); ++id) filter.Classify(id, test[id].stored);
    filter.Flush();
    loop.exec();
    if (failed) {
        std::fprintf(stderr, "triage_bench: the filter failed\n");
        return 1;
    }

    std::map<Kind, std::pair<int, int>> kept;  // kept, all
    int disagreements = 0;
    for (size_t id = 0; id < test.size(); ++id) {
        const auto fate = ovrilo::FateOfScore(scores[id]);
        auto& [keep, all] = kept[test[id].kind];
        keep += fate == ovrilo::TriageFate::Keep;
        ++all;
        const auto it = direct.find(test[id].headerFile);
        if (it == direct.end() || ovrilo::FateOfScore(it->second) != fate) ++disagreements;
    }
    const auto pct = [&](Kind kind) {
        const auto [keep, all] = kept[kind];
        return all ? 100.0 * keep / all : 0.0;
    };
    std::printf("triage_corpus_ham_kept_pct: %.2f\n", pct(Kind::Ham));
    std::printf("triage_corpus_hardham_kept_pct: %.2f\n", pct(Kind::HardHam));
    std::printf("triage_corpus_spam_kept_pct: %.2f\n", pct(Kind::Spam));
    std::printf("triage_corpus_disagreements: %d\n", disagreements);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "corpus") return RunCorpus(QFile::decodeName(argv[2]));
    std::fprintf(stderr, "usage: triage_bench corpus DIR\n");
    return 2;
}
