/*
 * Renders tables of typed cells as aligned text, CSV or JSON, each returned as one string for the
 * caller to write. Text and CSV share CellText, which applies a cell's decimals; JSON goes through
 * CellJson, so numbers stay numbers. Text output takes its headings from the labels when there are
 * any, the other two use the column names.
 */
#include "logview/render/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace logview {
namespace {

std::string CellText(const Cell& c) {
  switch (c.kind) {
    case Cell::kText:
      return c.text;
    case Cell::kInteger:
      return std::to_string(c.integer);
    case Cell::kReal:
      return Format("%.*f", c.decimals, c.real);
    case Cell::kEmpty:
      break;
  }
  return "";
}

// Widths count bytes, not characters. A text already wide enough is returned whole, never cut.
std::string Pad(const std::string& text, std::size_t width, bool left) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return left ? text + fill : fill + text;
}

std::string TableText(const Table& t, const Style& style) {
  const std::vector<std::string>& labels = t.labels.empty() ? t.columns : t.labels;
  // Widths need a full pass over the rows before the first line can be written. There is one width
  // per heading, and cells beyond the last heading are left out in both passes.
  std::vector<std::size_t> widths;
  for (const std::string& c : labels) widths.push_back(c.size());
  for (const auto& row : t.rows) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      // The "-" for an empty cell must be the same here as in the pass that writes the rows, or
      // the columns shift.
      const std::string text = row[i].kind == Cell::kEmpty ? "-" : CellText(row[i]);
      widths[i] = std::max(widths[i], text.size());
    }
  }
  std::string out = style.Bold(t.title) + "\n";
  if (t.rows.empty()) return out + "none\n" + (t.note.empty() ? "" : t.note + "\n");
  std::string header;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    header += (i == 0 ? "" : "  ") + Pad(labels[i], widths[i], i == 0);
  }
  out += style.Bold(header) + "\n";
  for (const auto& row : t.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      const std::string text = row[i].kind == Cell::kEmpty ? "-" : CellText(row[i]);
      // Padding comes before colouring, because the escape sequences would otherwise count towards
      // the width.
      const std::string padded = Pad(text, widths[i], i == 0);
      line += (i == 0 ? "" : "  ") + (row[i].bad ? style.Bad(padded) : padded);
    }
    out += line + "\n";
  }
  if (!t.note.empty()) out += t.note + "\n";
  return out;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

nlohmann::ordered_json CellJson(const Cell& c) {
  switch (c.kind) {
    case Cell::kText:
      return c.text;
    case Cell::kInteger:
      return c.integer;
    case Cell::kReal:
      // JSON ignores the cell's decimals and rounds to six places, so 0.12345678 becomes 0.123457.
      // It has no NaN or infinity, so those become null.
      return std::isfinite(c.real) ? nlohmann::ordered_json(std::round(c.real * 1e6) / 1e6)
                                   : nlohmann::ordered_json(nullptr);
    case Cell::kEmpty:
      break;
  }
  return nullptr;
}

nlohmann::ordered_json RowJson(const Table& t, const std::vector<Cell>& row) {
  // The ordered type keeps keys in the order they are added, so they follow the columns. A row
  // shorter than the columns simply lacks the last keys.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < row.size() && i < t.columns.size(); ++i) {
    object[t.columns[i]] = CellJson(row[i]);
  }
  return object;
}

}  // namespace

std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool ParseTableFormat(const std::string& text, TableFormat* format, std::string* error) {
  if (text == "text") {
    *format = TableFormat::kText;
  } else if (text == "csv") {
    *format = TableFormat::kCsv;
  } else if (text == "json") {
    *format = TableFormat::kJson;
  } else {
    *error = "--format: '" + text + "' is not a format (text, csv, json)";
    // *format keeps its earlier value here.
    return false;
  }
  return true;
}

Cell Cell::Text(std::string value) {
  Cell c;
  c.kind = kText;
  c.text = std::move(value);
  return c;
}

Cell Cell::Integer(long value, bool bad) {
  Cell c;
  c.kind = kInteger;
  c.integer = value;
  c.bad = bad;
  return c;
}

// Keeps the value unrounded; decimals only matters when CellText formats it.
Cell Cell::Real(double value, int decimals, bool bad) {
  Cell c;
  c.kind = kReal;
  c.real = value;
  c.decimals = decimals;
  c.bad = bad;
  return c;
}

std::string TablesText(const std::vector<Table>& tables, const Style& style) {
  std::string out;
  // The blank line comes before each table, the first included.
  for (const Table& t : tables) out += "\n" + TableText(t, style);
  return out;
}

std::string TablesCsv(const std::vector<Table>& tables) {
  std::string out;
  for (const Table& t : tables) {
    if (!out.empty()) out += "\n";
    out += "table";
    for (const std::string& c : t.columns) out += "," + CsvField(c);
    out += "\n";
    for (const auto& row : t.rows) {
      out += CsvField(t.name);
      // An empty cell becomes an empty field. Unlike text and JSON, a row is not cut to the number
      // of columns here.
      for (const Cell& c : row) out += "," + CsvField(CellText(c));
      out += "\n";
    }
  }
  return out;
}

std::string TablesJson(const Table& head, const std::vector<Table>& tables) {
  // The fields of head share the top level with "tables", which is set last and would replace a
  // head column of that name.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  if (!head.rows.empty()) {
    const std::vector<Cell>& row = head.rows[0];
    for (std::size_t i = 0; i < row.size() && i < head.columns.size(); ++i) {
      doc[head.columns[i]] = CellJson(row[i]);
    }
  }
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const Table& t : tables) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : t.rows) rows.push_back(RowJson(t, row));
    // Table names must differ, since a later table replaces an earlier one with the same name.
    all[t.name] = rows;
  }
  doc["tables"] = all;
  return doc.dump(1) + "\n";
}

}  // namespace logview
