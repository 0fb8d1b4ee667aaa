/*
 * Ranks candidate names by case-blind edit distance to a missed name and turns the closest into a
 * message suffix.
 */
#include "logview/input/nearest_names.h"

#include <algorithm>
#include <cctype>

namespace logview {
namespace {

// The cast matters: tolower is undefined for negative char values other than EOF.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row replaces the full table: after pass i, row[j] is the distance from a's first i
  // characters to b's first j.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which the inner loop has already overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> NearestNames(const std::string& name,
                                      const std::vector<std::string>& names, std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> ranked;  // distance, index
  for (std::size_t i = 0; i < names.size(); ++i) {
    // "user001" against "u001" gives 3, below the longer length 7, so it stays; an empty name
    // keeps every candidate, shortest first.
    const std::size_t d = EditDistance(name, names[i]);
    // Every character replaced: nothing in common worth naming.
    if (d >= std::max(name.size(), names[i].size()) && !name.empty()) continue;
    ranked.emplace_back(d, i);
  }
  // Stability keeps equally distant names in their given order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && out.size() < count; ++i) {
    out.push_back(names[ranked[i].second]);
  }
  return out;
}

std::string NearestNote(const std::string& name, const std::vector<std::string>& names) {
  const std::vector<std::string> nearest = NearestNames(name, names);
  if (nearest.empty()) return "";
  std::string note = "; nearest: ";
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    if (i > 0) note += ", ";
    note += nearest[i];
  }
  return note;
}

}  // namespace logview
