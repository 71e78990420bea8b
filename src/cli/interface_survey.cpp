/*
 * Produces the view that list --all shows. SurveyInterfaces walks the backend's listed slots,
 * skipping those not marked ok. For each, it records the description and whether the interface
 * opens, closing any connection it got at once and noting a permission refusal otherwise. The rows
 * then go either to FormatSurvey for aligned text or, one at a time, to SurveyJson.
 */
#include "cli/interface_survey.h"

#include <algorithm>
#include <cstdio>

#include "cli/json_object_writer.h"
#include "cli/terminal.h"

namespace halvane::cli {
namespace {

// Four lower-case hex digits with leading zeros, e.g. 0x46d gives "046d". A uint16_t needs at most
// four digits, so the 8-byte buffer always holds it and its terminator.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// An interface that opened is reported as such whatever the denied flag says. Without an open, a
// permission refusal is told apart from any other failure.
const char* OpensText(const SurveyedInterface& row) {
  if (row.opens)
    return "opens";
  return row.denied ? "permission denied" : "cannot be opened";
}

}  // namespace

std::optional<std::vector<SurveyedInterface>> SurveyInterfaces(HidBackend& backend) {
  const std::optional<std::vector<HidInterfaceSlot>> slots = backend.ListInterfaces();
  if (!slots)
    return std::nullopt;
  std::vector<SurveyedInterface> rows;
  for (const HidInterfaceSlot& slot : *slots) {
    if (!slot.ok)
      continue;
    SurveyedInterface row;
    row.path = slot.path;
    row.description = backend.Describe(slot.path);
    // LastOpenDeniedAccess is asked right after this failed Open and before the next interface is
    // tried, so its answer refers to this path.
    if (const std::shared_ptr<HidConnection> connection = backend.Open(slot.path)) {
      row.opens = true;
      connection->Close();
    } else {
      row.denied = backend.LastOpenDeniedAccess();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Two passes. The first finds the widest sanitized path and usage text; the second pads each
// column to that width plus two spaces. E.g. paths of 10 and 14 characters: the shorter one gets 6
// spaces. Widths are measured on the same sanitized text the line shows, so the padding count
// never goes negative.
std::vector<std::string> FormatSurvey(const std::vector<SurveyedInterface>& rows) {
  size_t pathWidth = 0;
  size_t usageWidth = 0;
  std::vector<std::string> usages;
  for (const SurveyedInterface& row : rows) {
    pathWidth = std::max(pathWidth, SanitizeForTerminal(row.path).size());
    std::string usage;
    if (row.description) {
      for (const HidUsage& collection : row.description->collections) {
        if (!usage.empty())
          usage += ',';
        usage += Hex4(collection.usagePage) + ":" + Hex4(collection.usage);
      }
    }
    // An interface without a description, or with no collections, shows "-" so the usage column is
    // never empty.
    if (usage.empty())
      usage.push_back('-');  // appended: GCC 12 at -O3 misreads assigning a literal here
    usageWidth = std::max(usageWidth, usage.size());
    usages.push_back(std::move(usage));
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < rows.size(); ++i) {
    const SurveyedInterface& row = rows[i];
    std::string line = SanitizeForTerminal(row.path);
    line.append(pathWidth - line.size() + 2, ' ');
    line += row.description
                ? Hex4(row.description->vendorId) + ":" + Hex4(row.description->productId)
                : std::string("????:????");
    line += "  usage " + usages[i];
    line.append(usageWidth - usages[i].size() + 2, ' ');
    line += OpensText(row);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string SurveyJson(const SurveyedInterface& row) {
  JsonObjectWriter json;
  json.AddString("path", row.path);
  if (row.description) {
    json.AddNumber("vendorId", row.description->vendorId);
    json.AddNumber("productId", row.description->productId);
    // The first collection's usage; a node with several collections lists them all in
    // "usages" as page:usage in hexadecimal.
    if (!row.description->collections.empty()) {
      json.AddNumber("usagePage", row.description->collections.front().usagePage);
      json.AddNumber("usage", row.description->collections.front().usage);
    }
    std::string usages;
    for (const HidUsage& collection : row.description->collections) {
      if (!usages.empty())
        usages += ',';
      usages += Hex4(collection.usagePage) + ":" + Hex4(collection.usage);
    }
    // "usages" is written even when empty. usagePage and usage appear only when there is at least
    // one collection. vendorId, productId and usages are all left out when the description could
    // not be read.
    json.AddString("usages", usages);
  }
  json.AddBool("opens", row.opens);
  json.AddBool("permissionDenied", row.denied);
  return json.Finish();
}

}  // namespace halvane::cli
