// logview: look into a user log, an agent directory after fixlog_agent, or a
// whole multi-file test from the command line. The commands live in their
// classes (logview_app.h); main only parses the command line and runs one.
#include <cstdio>

#include "loglib/event/default_time_zone.h"
#include "logview/commands/logview_app.h"
#include "logview/commands/logview_options.h"
#include "logview/render/event_texts.h"

int main(int argc, char** argv) {
  // Every event read converts its two time values to local date-times.
  NameTheDefaultTimeZone();
  logview::EventTexts::LocateCatalog();
  logview::LogviewOptions options;
  const int parsed = logview::ParseLogviewOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;
  return logview::RunLogview(options);
}
