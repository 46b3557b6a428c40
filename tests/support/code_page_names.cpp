#include "tests/support/code_page_names.h"

#include <stdexcept>

#include "tests/support/tools.h"

namespace testing_support {

namespace {

std::vector<std::string> Many(std::vector<std::string> some, int ascii) {
  std::vector<std::string> names;
  for (int i = 0; i < ascii; ++i) names.push_back("data/part" + std::to_string(i) + ".bin");
  names.insert(names.begin() + ascii / 2, some.begin(), some.end());
  return names;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

}  // namespace

const std::vector<CodePageArchive>& CodePageArchives() {
  static const std::vector<CodePageArchive> archives = {
      {"japanese", "cp932", 0x0014,
       {"資料/", "資料/会議の議事録.txt", "写真/京都の紅葉.jpg", "見積書_2023年度.xlsx", "新しいフォルダー/"}, {}},
      {"chinese", "gbk", 0x0014,
       {"资料/", "资料/会议纪要.docx", "照片/家庭聚会.jpg", "工作报告_2023.docx", "新建文件夹/"}, {}},
      {"taiwanese", "cp950", 0x0014,
       {"資料/會議紀錄.docx", "財務報表/第一季.xlsx", "功課表.xls", "新增資料夾/"}, {}},
      {"korean", "cp949", 0x0014, {"자료/", "자료/회의록.docx", "사진/가족여행.jpg", "새 폴더/"}, {}},
      {"russian-dos", "cp866", 0x0014,
       {"Документы/", "Документы/Отчет за год.docx", "Фотографии/Отпуск на море.jpg", "Новая папка/"}, {}},
      {"russian-ansi", "cp1251", 0x0014,
       {"Документы/Договор аренды.doc", "Счет-фактура №15.pdf", "Учеба/Конспект по физике.txt"}, {}},
      {"western-dos", "cp850", 0x0014,
       {"Übersicht.xlsx", "Dokumente/Geschäftsbericht 2023.docx", "Økonomi/Budsjett.xlsx", "Café.txt"}, {}},
      {"us-dos", "cp437", 0x0014, {"Résumé.docx", "Año 2023/Presupuesto.xlsx", "Größe.txt"}, {}},
      {"western-ansi", "cp1252", 0x0014,
       {"Présentation.pptx", "Données/Liste des élèves.xls", "Straßenkarte.pdf"}, {}},
      {"ascii", "ascii", 0x0014, {"readme.txt", "docs/", "docs/guide.txt"}, {}},
      {"unix-utf8", "utf-8", 0x031E, {"päivä/kuva.jpg", "日本語/説明.txt", "Ελληνικά.txt"}, {}},
      // Windows tools that write UTF-8 without the flag; emoji are symbols, not letters.
      {"utf8-emoji", "utf-8", 0x0014, {"Birthday 🎂.jpg"}, {}},
      {"utf8-mixed", "utf-8", 0x0014,
       {"Benoît.txt", "😀.txt", "Family 👨‍👩‍👧/Beach ⛱️.jpg", "Notes ✓ №3 → done.txt"}, {}},
      {"one-among-many", "cp932", 0x0014, Many({"売上報告.xlsx"}, 40), {}},
      // The second byte of ソ, 表 and 能 is "\".
      {"cp932-backslash", "cp932", 0x0014, {"ソフト/表計算.xlsx", "能力/計画表/", "ソ.txt"}, {}},
      {"controls", "ascii", 0x0014,
       {"tab\there.txt", "line\nfeed/cr\rhere.txt", "bell\a.txt"},
       {"tab_here.txt", "line_feed/cr_here.txt", "bell_.txt"}},
      {"unix-backslash", "ascii", 0x031E, {"QRSTUVWXYZ[\\]^_", "docs/a\\b.txt"}, {}},
  };
  return archives;
}

void WriteCodePageArchive(const CodePageArchive& archive, const std::filesystem::path& native) {
  std::string args = ShellQuote(native.string()) + " " + archive.codec + " " + std::to_string(archive.made_by);
  for (const std::string& name : archive.names) args += " " + Hex(name);
  CommandResult result = RunPython(R"PY(
import struct, sys, zlib
path, codec, made_by = sys.argv[1], sys.argv[2], int(sys.argv[3])
body, directory = b'', b''
names = [bytes.fromhex(h).decode('utf-8') for h in sys.argv[4:]]
for number, name in enumerate(names):
    raw = name.encode(codec)
    folder = name.endswith('/')
    data = b'' if folder else b'entry %d' % number
    crc = zlib.crc32(data)
    if made_by >> 8 == 3:
        attributes = (0o40755 << 16 | 0x10) if folder else 0o100644 << 16
    else:
        attributes = 0x10 if folder else 0x20
    directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, made_by, 20, 0, 0, 0x6000, 0x5821, crc,
                             len(data), len(data), len(raw), 0, 0, 0, 0, attributes, len(body)) + raw
    body += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0x6000, 0x5821, crc, len(data), len(data),
                        len(raw), 0) + raw + data
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(names), len(names), len(directory), len(body), 0)
open(path, 'wb').write(body + directory + end)
)PY",
                                   args);
  if (result.exit_code != 0) throw std::runtime_error("writing " + archive.label + ": " + result.output);
}

}  // namespace testing_support
