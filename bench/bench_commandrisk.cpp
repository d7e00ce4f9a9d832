// Command risk rules throughput: `commandRiskReason` on generated command texts of 1 KB, 10 KB,
// 60 KB (just under the size past which a command asks at once) and 1 MB (pipelines, quotes, substitutions, a here-document, one long double-quoted and
// one long single-quoted word, one long $'…' word, many `eval` and `sh -c` texts, deep nesting
// a mix of odd characters, many short commands, many programs named in one command, and many
// option clusters and abbreviated options of programs whose uses are checked), reported as µs per KB and as the whole time for 1 MB. The reading
// is linear when the 60 KB rate stays within 2× of the 1 KB rate; the goals are under 10 ms for
// 60 KB and under 0.2 s for 1 MB.
//   bench_commandrisk
#include "agent/riskcheck/CommandRiskRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

QString generated(const QString &shape, qsizetype targetBytes)
{
    QString piece;
    if (shape == u"mixed") {
        piece = QStringLiteral(
            "grep -rn 'foo bar' src | sed \"s/$(date +%s)/x/\" && echo `ls -la` ; "
            "FOO=1 timeout 5 make -j8 2>&1 | tee -a build.log || git log --oneline | head ; "
            "diff <(ls a) <(ls b) >/dev/null && echo \"$HOME/${USER}\" $((1+2)) ; ");
    } else if (shape == u"heredoc") {
        piece = QStringLiteral("line of data with $(words) and `more` and 'quotes' > here\n");
    } else if (shape == u"single") {
        piece = QStringLiteral("plain words > and rm and sudo inside one quote ");
    } else if (shape == u"ansic") {
        piece = QStringLiteral("\\x72\\155\\u0041\\n ");
    } else if (shape == u"scripts") {
        piece = QStringLiteral("eval 'ls -la'; sh -c 'echo a | sort'; find . -exec grep x {} + ; ");
    } else if (shape == u"nested") {
        piece = QStringLiteral("$(echo `echo \\`ls\\`` \"$(( 1 + ( 2 ) ))\" <(cat ${x:-{y}}) ) ");
    } else if (shape == u"short") {
        piece = QStringLiteral("ls;");
    } else if (shape == u"programs") {
        piece = QStringLiteral("stdbuf -oL env nice xargs ssh h sudo tmux watch ");
    } else if (shape == u"options") {
        piece = QStringLiteral("sort -rnbdfgi --outp=x --frob a ; git log --o -5 ; git -C . reset --ha ; kubectl get pods -o wide ; ");
    } else if (shape == u"odd") {
        piece = QStringLiteral("a\\'b\"c'd\\\"e'$'\\'f[g]*{h,i}? ((j)) ${k[l]} \\\n >&| <<< ;; &&& ");
    } else {
        piece = QStringLiteral("a b c 'd e' \\\" $(x) ");
    }
    QString text;
    if (shape == u"heredoc")
        text = QStringLiteral("cat <<EOF\n");
    else if (shape == u"quoted")
        text = QStringLiteral("echo \"");
    else if (shape == u"single")
        text = QStringLiteral("echo '");
    else if (shape == u"ansic")
        text = QStringLiteral("echo $'");
    while (text.size() < targetBytes)
        text += piece;
    if (shape == u"heredoc")
        text += QStringLiteral("EOF\n");
    else if (shape == u"quoted")
        text += u'"';
    else if (shape == u"single" || shape == u"ansic")
        text += u'\'';
    return text;
}

volatile int g_sink = 0;

// The best of several runs, in µs per KB.
double microsecondsPerKB(const QString &text)
{
    const int runs = text.size() > 500000 ? 3 : text.size() > 50000 ? 10 : 200;
    qint64 best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> reason = olto::commandRiskReason(text);
        const qint64 elapsed = timer.nsecsElapsed();
        g_sink = g_sink + int(reason.has_value());
        if (best < 0 || elapsed < best)
            best = elapsed;
    }
    return double(best) / 1000.0 / (double(text.size()) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    for (const QString shape : {QStringLiteral("mixed"), QStringLiteral("heredoc"), QStringLiteral("quoted"),
                                QStringLiteral("single"), QStringLiteral("ansic"), QStringLiteral("scripts"),
                                QStringLiteral("nested"), QStringLiteral("odd"), QStringLiteral("short"),
                                QStringLiteral("programs"), QStringLiteral("options")}) {
        double baseline = 0;
        for (const qsizetype size : {qsizetype(1024), qsizetype(10 * 1024), qsizetype(60 * 1024), qsizetype(1024 * 1024)}) {
            const double rate = microsecondsPerKB(generated(shape, size));
            if (size == 1024)
                baseline = rate;
            out << shape << " " << size / 1024 << " KB: " << QString::number(rate, 'f', 2) << " µs/KB"
                << " (×" << QString::number(rate / baseline, 'f', 2) << " of 1 KB)";
            if (size >= 60 * 1024)
                out << ", " << QString::number(rate * double(size / 1024) / 1000.0, 'f', 2) << " ms total";
            out << "\n";
        }
    }
    return 0;
}
