#include "agent/riskcheck/InlineQuietCalls.h"

#include "agent/riskcheck/InlineCallShapes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

namespace olto::inlineprogram {

// Named, so that its rows stay apart from the call table's when the files are compiled as one.
namespace quietcalls {

using Language = ProgramLanguage;

// One row per owner and the names called through it that only compute, print, read or list.
// Columns: the languages; the owners ("" for bare names, "." for a method of any value, else
// the modules or classes); the names ("*": every member of a module that only computes).
struct QuietRow {
    const char *languages;
    const char *owners;
    const char *names;
};

// clang-format off
constexpr QuietRow quietRows[] = {
    // Python: built-ins, then the methods of strings, lists, dicts, files and matches.
    {"python", "",
     "print len str int float bool list dict set tuple frozenset bytes bytearray range enumerate zip map filter sorted "
     "reversed sum min max abs round any all isinstance issubclass type repr ascii format ord chr hex oct bin divmod pow "
     "hash id iter next input hasattr callable slice super object property staticmethod classmethod complex memoryview "
     "Exception ValueError KeyError TypeError IndexError RuntimeError OSError IOError FileNotFoundError StopIteration "
     "NotImplementedError AttributeError ZeroDivisionError AssertionError SystemExit KeyboardInterrupt"},
    {"python", ".",
     "split rsplit strip lstrip rstrip join replace lower upper title capitalize casefold swapcase startswith endswith find "
     "rfind index rindex count format format_map encode decode splitlines partition rpartition center ljust rjust zfill "
     "expandtabs isdigit isalpha isalnum isspace isupper islower isnumeric isdecimal isidentifier isprintable istitle "
     "removeprefix removesuffix translate maketrans items keys values get setdefault update append extend insert pop "
     "sort reverse copy clear add discard union intersection difference issubset issuperset read readline readlines "
     "write writelines close flush seek tell fileno readable writable group groups groupdict span start end match "
     "search fullmatch findall finditer sub subn strftime isoformat timestamp date time weekday isoweekday replace "
     "total_seconds hexdigest digest exists is_file is_dir is_symlink iterdir glob rglob with_suffix with_name "
     "relative_to is_absolute as_posix samefile stat lstat owner group most_common elements tolist to_bytes from_bytes "
     "bit_length conjugate is_integer as_integer_ratio getvalue writerow writerows writeheader isocalendar toordinal "
     "ctime"},
    {"python", "json", "dumps loads dump load JSONDecodeError JSONEncoder JSONDecoder"},
    {"python", "sys", "exit getsizeof getrecursionlimit getdefaultencoding getfilesystemencoding intern"},
    {"python", "sys.stdin sys.stdout sys.stderr", "read readline readlines write flush isatty fileno"},
    {"python", "os.path posixpath",
     "join exists lexists isfile isdir islink isabs ismount basename dirname abspath expanduser expandvars splitext split "
     "getsize getmtime getatime getctime realpath relpath normpath normcase commonpath commonprefix samefile"},
    {"python", "re", "compile match search fullmatch findall finditer sub subn split escape purge"},
    {"python",
     "math cmath statistics string textwrap datetime time random itertools functools collections operator decimal "
     "fractions hashlib hmac base64 binascii uuid struct pprint difflib unicodedata calendar html heapq bisect enum "
     "dataclasses typing copy fnmatch shlex numbers zlib secrets colorsys keyword locale gettext ipaddress "
     "urllib.parse html.parser xml.dom.minidom email.utils email.parser quopri string.Template "
     "tomllib csv argparse getpass platform sysconfig reprlib graphlib abc contextlib warnings traceback inspect "
     "timeit textwrap statistics json.decoder",
     "*"},
    {"python", "glob", "glob iglob escape"},
    {"python", "tempfile", "mkdtemp mkstemp gettempdir NamedTemporaryFile TemporaryDirectory TemporaryFile SpooledTemporaryFile"},
    {"python", "configparser", "ConfigParser RawConfigParser"},
    // The SQLite library's version, not a database.
    {"python", "sqlite3", "sqlite_version sqlite_version_info"},
    {"python", "pathlib", "Path PurePath PosixPath PurePosixPath"},
    // basicConfig(filename=…) replaces that file.
    {"python", "logging", "getLogger debug info warning error critical exception DEBUG INFO WARNING ERROR"},
    // A tree (ElementTree, parse) writes itself over any file it is given.
    {"python", "xml.etree.ElementTree",
     "Element SubElement fromstring fromstringlist tostring tostringlist XML XMLID iterparse iselement indent dump "
     "Comment ProcessingInstruction QName XMLParser XMLPullParser TreeBuilder ParseError canonicalize"},

    // JavaScript (node): globals, then the methods of strings, arrays, maps, promises.
    {"node", "",
     "parseInt parseFloat String Number Boolean Array Object Date Map Set WeakMap WeakSet Promise Error TypeError "
     "RangeError Symbol BigInt RegExp isNaN isFinite encodeURIComponent decodeURIComponent encodeURI decodeURI "
     "setTimeout clearTimeout setInterval clearInterval setImmediate queueMicrotask structuredClone URL URLSearchParams "
     "TextEncoder TextDecoder"},
    {"node", ".",
     "map filter reduce reduceRight forEach join split slice indexOf lastIndexOf includes push pop shift unshift keys "
     "values entries trim trimStart trimEnd toUpperCase toLowerCase replace replaceAll match matchAll test exec "
     "startsWith endsWith padStart padEnd toString toFixed toPrecision concat find findIndex findLast some every flat "
     "flatMap charAt charCodeAt codePointAt substring substr repeat localeCompare toISOString toJSON getTime getFullYear "
     "getMonth getDate getDay getHours getMinutes getSeconds toLocaleString toLocaleDateString then catch finally sort "
     "reverse fill at get set has add delete clear size length normalize isFile isDirectory isSymbolicLink on once "
     "write end resume pause toDateString valueOf hasOwnProperty json text arrayBuffer"},
    {"node", "console", "*"},
    {"node", "JSON", "parse stringify"},
    {"node", "Math Number String Date Intl", "*"},
    {"node", "Object", "keys values entries assign freeze fromEntries create getPrototypeOf is"},
    {"node", "Array", "isArray from of"},
    {"node", "Promise", "all allSettled race any resolve reject"},
    {"node", "Buffer", "from alloc concat byteLength isBuffer"},
    {"node", "process", "cwd exit uptime hrtime memoryUsage cpuUsage nextTick on emitWarning"},
    {"node", "process.stdout process.stderr", "write on"},
    {"node", "process.stdin", "on setEncoding resume read pipe"},
    {"node", "path path.posix", "*"},
    {"node", "util", "format inspect promisify isDeepStrictEqual types"},
    {"node", "crypto", "createHash createHmac randomUUID randomBytes randomInt getHashes"},
    {"node", "url", "URL URLSearchParams parse format fileURLToPath pathToFileURL"},
    {"node", "readline", "createInterface"},
    {"node", "assert", "*"},
    {"node", "querystring string_decoder", "*"},
    {"node", "zlib", "gzipSync gunzipSync deflateSync inflateSync brotliCompressSync brotliDecompressSync"},
    {"node", "events", "EventEmitter once"},

    // Perl: built-ins (called with parentheses) and the library's pure modules.
    {"perl", "",
     "print printf say sprintf join split map grep sort reverse keys values each length substr index rindex lc uc "
     "lcfirst ucfirst chomp chop push pop shift unshift splice scalar defined exists die warn exit ref abs int sqrt "
     "time localtime gmtime close readline eof binmode pack unpack ord chr hex oct sin cos atan2 exp log rand srand "
     "sprintf wantarray quotemeta lock my our local return opendir readdir closedir stat lstat sleep"},
    {"perl", "List::Util Scalar::Util POSIX Data::Dumper Time::HiRes Time::Local Text::Wrap Text::Abbrev "
             "Text::ParseWords JSON::PP File::Basename File::Spec File::Spec::Functions Cwd Getopt::Long Getopt::Std "
             "Digest::MD5 Digest::SHA MIME::Base64 Encode Term::ANSIColor Math::BigInt Math::BigFloat Math::Trig",
     "*"},

    // Ruby: kernel methods, the methods of values, and pure classes.
    {"ruby", "",
     "puts print p pp format sprintf printf Integer Float String Array Hash Rational Complex rand srand loop lambda "
     "proc raise gets sleep catch throw block_given? require_relative_unused freeze"},
    {"ruby", ".",
     "each each_with_index each_line each_char each_pair each_slice map collect select filter reject sort sort_by "
     "uniq join split strip lstrip rstrip chomp chop gsub sub upcase downcase capitalize swapcase to_s to_i to_f to_a "
     "to_h to_sym count size length first last include? start_with? end_with? empty? nil? keys values lines chars "
     "inspect push pop shift unshift reverse min max sum zip flatten compact group_by partition reduce inject tally "
     "find detect any? all? none? index fetch dig merge key? has_key? value? round floor ceil abs times upto downto "
     "step between? succ pred format center ljust rjust squeeze tr delete_prefix delete_suffix scan match match? "
     "strftime iso8601 year month day hour min sec"},
    {"ruby", "JSON", "parse generate pretty_generate"},
    {"ruby", "File", "exist? file? directory? basename dirname join extname expand_path absolute_path size mtime "
                     "readable? symlink? zero? split"},
    {"ruby", "Dir", "glob entries children pwd exist? each_child"},
    {"ruby", "Time", "now at mktime utc local"},
    {"ruby", "Math Set Date Integer Float Comparable Shellwords", "*"},

    // PHP and Lua: the few an agent writes in one line.
    {"php", "",
     "echo print printf sprintf strlen count implode explode str_replace json_encode json_decode var_dump print_r "
     "array_map array_filter array_keys array_values in_array strtolower strtoupper trim substr strpos date time "
     "phpversion php_uname intval floatval round floor ceil abs max min sort usort array_sum number_format preg_match "
     "preg_replace preg_split basename dirname file_exists is_file is_dir scandir glob getenv getcwd"},
    {"lua", "", "print tostring tonumber pairs ipairs type select error assert pcall unpack next rawget rawlen"},
    {"lua", "string table math utf8", "*"},
    {"lua", "io", "write read"},
};
// clang-format on

// Modules of the languages' own libraries (or known well) that a program may import; their
// calls are read one by one through this table and the call table.
struct ModuleRow {
    const char *languages;
    const char *modules;
};

constexpr ModuleRow moduleRows[] = {
    {"python",
     "os sys json re math cmath statistics string textwrap datetime time random itertools functools collections "
     "operator decimal fractions hashlib hmac base64 binascii uuid struct pprint difflib unicodedata calendar html "
     "heapq bisect enum dataclasses typing copy fnmatch shlex numbers zlib secrets colorsys keyword locale gettext "
     "ipaddress urllib xml email quopri tomllib csv argparse getpass platform sysconfig reprlib graphlib abc "
     "contextlib warnings traceback inspect timeit glob tempfile configparser pathlib logging posixpath io codecs "
     "subprocess shutil requests httpx __future__ sqlite3"},
    {"node",
     "fs path os child_process http https url util crypto events stream readline zlib assert buffer querystring "
     "string_decoder timers process axios"},
    {"perl",
     "strict warnings utf8 feature constant vars lib List::Util Scalar::Util POSIX Data::Dumper Time::HiRes "
     "Time::Local Text::Wrap Text::Abbrev Text::ParseWords JSON::PP File::Basename File::Spec File::Spec::Functions "
     "Cwd Getopt::Long Getopt::Std Digest::MD5 Digest::SHA MIME::Base64 Encode Term::ANSIColor Math::BigInt "
     "Math::BigFloat Math::Trig File::Copy File::Path open"},
    {"ruby", "json set date time fileutils open3 shellwords net/http uri"},
};

struct QuietTable {
    QSet<std::pair<int, QString>> calls;        // language, "owner|name"
    QSet<std::pair<int, QString>> wholeModules; // language, owner
    QSet<std::pair<int, QString>> modules;
    qsizetype count = 0;
};

const QuietTable &quietTable()
{
    static const QuietTable built = [] {
        QuietTable table;
        QSet<QString> counted;
        for (const QuietRow &row : quietRows) {
            for (const Language language : languagesOf(row.languages)) {
                for (const QString &owner : QString::fromLatin1(row.owners).split(u' ')) {
                    if (owner.isEmpty() && QLatin1StringView(row.owners).size() > 0)
                        continue;
                    for (const QString &name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
                        if (name == u"*")
                            table.wholeModules.insert({int(language), owner});
                        else
                            table.calls.insert({int(language), owner + u'|' + name});
                        const QString key = QString::number(int(language)) + u'|' + owner + u'|' + name;
                        if (!counted.contains(key)) {
                            counted.insert(key);
                            ++table.count;
                        }
                    }
                }
            }
        }
        for (const ModuleRow &row : moduleRows) {
            for (const Language language : languagesOf(row.languages)) {
                for (const QString &module : QString::fromLatin1(row.modules).split(u' ', Qt::SkipEmptyParts))
                    table.modules.insert({int(language), module});
            }
        }
        return table;
    }();
    return built;
}

} // namespace quietcalls


bool isQuietCall(ProgramLanguage language, const QString &owner, const QString &name)
{
    const quietcalls::QuietTable &quiet = quietcalls::quietTable();
    if (quiet.calls.contains({int(language), owner + u'|' + name}))
        return true;
    // A member of a module that only computes, also through its own members (datetime.datetime.now).
    QString module = owner;
    while (!module.isEmpty() && module != u".") {
        if (quiet.wholeModules.contains({int(language), module}))
            return true;
        const qsizetype dot = module.lastIndexOf(u'.');
        if (dot < 0)
            break;
        module.truncate(dot);
    }
    return false;
}

bool isKnownModule(ProgramLanguage language, const QString &module)
{
    const quietcalls::QuietTable &quiet = quietcalls::quietTable();
    if (quiet.modules.contains({int(language), module}))
        return true;
    // A submodule of a known one (os.path, urllib.parse, xml.etree.ElementTree).
    const QChar separator = language == ProgramLanguage::perl ? u':' : u'.';
    const qsizetype split = module.indexOf(separator);
    return split > 0 && quiet.modules.contains({int(language), module.left(split)});
}

bool isKeyword(ProgramLanguage language, const QString &name)
{
    static const QSet<QString> python = {
        QStringLiteral("if"), QStringLiteral("elif"), QStringLiteral("while"), QStringLiteral("for"), QStringLiteral("in"),
        QStringLiteral("not"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("return"), QStringLiteral("yield"),
        QStringLiteral("lambda"), QStringLiteral("assert"), QStringLiteral("del"), QStringLiteral("with"), QStringLiteral("as"),
        QStringLiteral("except"), QStringLiteral("raise"), QStringLiteral("is"), QStringLiteral("else"), QStringLiteral("await"),
        QStringLiteral("def"), QStringLiteral("class"), QStringLiteral("from"), QStringLiteral("import"), QStringLiteral("None"),
        QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("print")};
    static const QSet<QString> others = {
        QStringLiteral("if"), QStringLiteral("while"), QStringLiteral("for"), QStringLiteral("foreach"), QStringLiteral("switch"),
        QStringLiteral("catch"), QStringLiteral("function"), QStringLiteral("return"), QStringLiteral("typeof"),
        QStringLiteral("new"), QStringLiteral("await"), QStringLiteral("unless"), QStringLiteral("until"), QStringLiteral("elsif"),
        QStringLiteral("elseif"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not"), QStringLiteral("sub"),
        QStringLiteral("def"), QStringLiteral("do"), QStringLiteral("then"), QStringLiteral("in"), QStringLiteral("void"),
        QStringLiteral("delete"), QStringLiteral("instanceof"), QStringLiteral("of"), QStringLiteral("async"),
        QStringLiteral("local"), QStringLiteral("my"), QStringLiteral("our"), QStringLiteral("qw"), QStringLiteral("array"),
        QStringLiteral("isset"), QStringLiteral("empty"), QStringLiteral("list"), QStringLiteral("use"), QStringLiteral("super"),
        QStringLiteral("this"), QStringLiteral("when"), QStringLiteral("case"), QStringLiteral("else")};
    return language == ProgramLanguage::python ? python.contains(name) : others.contains(name);
}

qsizetype quietCallCount()
{
    return quietcalls::quietTable().count;
}

} // namespace olto::inlineprogram
