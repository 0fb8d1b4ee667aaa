// zone_sweep [--shard I N] [--radius S] [ZONE...]: holds the conversion
// cache against the C library for the named zones, or for every zone of
// /usr/share/zoneinfo, its right/ versions and a set of POSIX rules, at
// every second within S (60) of each change from 1901 to 2100. Prints the
// figures; exit status 1 on any mismatch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zone_sweep.h"

int main(int argc, char** argv) {
  long shard = 0, shards = 1, radius = 60;
  std::vector<std::string> zones;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shard") == 0 && i + 2 < argc) {
      shard = std::atol(argv[++i]);
      shards = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--radius") == 0 && i + 1 < argc) {
      radius = std::atol(argv[++i]);
    } else {
      zones.push_back(argv[i]);
    }
  }
  if (zones.empty()) {
    zones = zone_sweep::ZoneNames("/usr/share/zoneinfo", true);
    const char* rules[] = {"UTC0",
                           "EST5EDT,M3.2.0,M11.1.0",
                           "CET-1CEST,M3.5.0,M10.5.0/3",
                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                           "AAA3BBB,J60,J64",
                           "AAA-14BBB,M3.2.0/-1,M11.1.0/26",
                           "NZST-12NZDT,M9.5.0,M4.1.0/3",
                           "AAA0BBB,J100/1,J100/3",
                           "AAA3BBB,J60/0,J61/0",
                           "AAA5BBB",
                           "JST-9",
                           "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
                           "IST-1GMT0,M10.5.0,M3.5.0/1",
                           "AAA0BBB,0/0,J365/25",
                           "<+0545>-5:45"};
    for (const char* rule : rules) zones.push_back(rule);
  }
  zone_sweep::Options options;
  for (long s = -radius; s <= radius; ++s) options.offsets.push_back(s);
  for (long far : {-86400L, -3600L, 3599L, 86399L}) options.offsets.push_back(far);
  options.spread = 20000;
  zone_sweep::Figures total;
  for (std::size_t i = static_cast<std::size_t>(shard); i < zones.size();
       i += static_cast<std::size_t>(shards)) {
    const zone_sweep::Figures figures = zone_sweep::SweepZone(zones[i], options);
    if (figures.mismatches > 0) {
      std::printf("mismatch %s: %ld (%s)\n", zones[i].c_str(), figures.mismatches,
                  figures.first_mismatches.front().c_str());
    }
    total.Add(figures);
  }
  std::printf(
      "zones %ld sparse %ld changes %ld conversions %ld answered %ld inverse %ld other_flag %ld "
      "mismatches %ld\n",
      total.zones, total.sparse_zones, total.changes, total.conversions, total.answered,
      total.inverse_answered, total.inverse_other_flag, total.mismatches);
  return total.mismatches == 0 ? 0 : 1;
}
