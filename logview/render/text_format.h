// Format: printf into a std::string, for the fixed-width columns of `stats`
// and the numbers of `report`.
//
// Table: a table of named columns whose cells are texts, whole numbers,
// real numbers or empty, written the same way by every output format of
// `stats` and `diff`: aligned text for people, CSV (one block per table,
// the table's name first in each line) and JSON (an array of objects per
// table, numbers as numbers, an empty cell as null).
#ifndef FIXLOG_LOGVIEW_TEXT_FORMAT_H_
#define FIXLOG_LOGVIEW_TEXT_FORMAT_H_

#include <string>
#include <vector>

#include "logview/render/terminal.h"

namespace logview {

// The text printf makes of `format` and its arguments, cut to 511 bytes.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class TableFormat { kText, kCsv, kJson };

// Parses "text", "csv", "json". False with a message in *error.
bool ParseTableFormat(const std::string& text, TableFormat* format, std::string* error);

struct Cell {
  enum Kind { kEmpty, kText, kInteger, kReal };
  Kind kind = kEmpty;
  std::string text;
  long integer = 0;
  double real = 0;
  int decimals = 2;  // kReal in text and CSV
  bool bad = false;  // shown as bad in text on a terminal

  static Cell Text(std::string value);
  static Cell Integer(long value, bool bad = false);
  static Cell Real(double value, int decimals = 2, bool bad = false);
  static Cell None() { return Cell(); }
};

struct Table {
  std::string name;                  // key in JSON and CSV: "command"
  std::string title;                 // heading in text: "command names by count"
  std::vector<std::string> columns;  // keys in JSON and CSV
  std::vector<std::string> labels;   // headings in text (empty: the columns)
  std::vector<std::vector<Cell>> rows;
  std::string note;  // a line under the table in text ("" none)
};

// The tables as aligned text: title, header, rows; the first column left
// aligned, the others right; "-" for an empty cell; "none" under the title
// of a table without rows.
std::string TablesText(const std::vector<Table>& tables, const Style& style);
// One block per table: a header line "table,<columns>", then its rows,
// each starting with the table's name; a blank line between blocks.
std::string TablesCsv(const std::vector<Table>& tables);
// A JSON object: the fields of `head` (a table of one row, its columns as
// keys; none when it has no row), then "tables": {name: [row objects]}.
std::string TablesJson(const Table& head, const std::vector<Table>& tables);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TEXT_FORMAT_H_
