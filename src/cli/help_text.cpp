/*
 * Holds the tool's manual as fixed texts and assembles the one that HelpText returns. Each
 * command's help is a single constant returned whole. The tool's help is built from pieces, with
 * the emulated keyboard's settings (from hid/sim/simulation_settings.h) and the platform's
 * paragraphs (from platform_help.h) placed between the constants. The texts state behaviour other
 * code carries out: exit statuses matching exit_status.h, JSON keys, the trace file's line format
 * and the Ctrl-C rules. A change in that behaviour calls for a change here too, since scripts and
 * users read these promises.
 */
#include "cli/help_text.h"

#include "cli/platform_help.h"
#include "hid/sim/simulation_settings.h"

namespace halvane::cli {
namespace {

// The tool's help is this, the emulated keyboard's settings, kToolHelpAfterSettings, the
// platform's paragraphs (platform_help.h), then kToolHelpEnd.
constexpr std::string_view kToolHelp =
    R"HELP(Usage: halvane-flash [--simulate[=SETTINGS]] [--debug] COMMAND [OPTIONS] [ARGUMENTS]

Updates the firmware of Halvane keyboards and mice over their USB cable, reads
the firmware version they run, and inspects or builds firmware files.

Commands:
  list       show the Halvane HID interfaces that are attached
  version    read the firmware version of a device
  update     write a firmware file to a device
  inspect    show what an update would send from a firmware file
  pack       build a firmware container (.dfw) from a raw image

Global options (before the command):
  --simulate[=SETTINGS]  work on emulated keyboards instead of real devices
  --debug                also print the updater's trace texts and worker states
  --json                 the command's JSON output (list, version, update,
                         inspect); the same as --json after the command
  -h, --help             show this text; after a command, that command's help
  -V, --version          show the program's version

'halvane-flash help COMMAND' and 'halvane-flash COMMAND --help' describe one
command.

The emulated keyboard (--simulate) speaks the whole update protocol, switches
to its bootloader and comes back running the image it was given. SETTINGS is a
comma-separated list of key=value items (one keyboard unless they say more):
)HELP";

// Follows the emulated keyboard's settings list directly, so its first line gives examples of
// those settings. The first example sets a mode and a version; the second sets a count of
// keyboards and a model. The trailing blank line makes the platform's paragraphs start a paragraph
// of their own.
constexpr std::string_view kToolHelpAfterSettings =
    R"HELP(Example: halvane-flash --simulate=mode=rawhid,version=1.0.0 version
         halvane-flash --simulate='count=3;model=HV-K61' update --all FILE

)HELP";

// Last piece of the tool's help. The statuses listed must match the numbers in exit_status.h (0
// success, 1 failure, 2 usage, 3 no device), which scripts rely on.
constexpr std::string_view kToolHelpEnd =
    R"HELP(Exit status:
  0  success
  1  failure (also: several devices attached and no --device given)
  2  usage error
  3  no Halvane device found, or none at the --device path
)HELP";

// Returned for 'list --help' and 'help list'. The mode words are those ModeName gives. The --all
// JSON keys are exactly those SurveyJson writes: path, vendorId, productId, usagePage, usage,
// usages, opens and permissionDenied. The plain --all columns are those FormatSurvey lines up.
constexpr std::string_view kListHelp =
    R"HELP(Usage: halvane-flash [GLOBAL OPTIONS] list [--all] [--json]

Shows every attached Halvane HID interface, one a line: its path (give it to
--device), its mode, its USB vendor:product ID and its product string.

Modes:
  vendor      running firmware, vendor collection; usually asks to be switched
              to its bootloader before an update
  rawhid      running firmware, raw-HID collection; updates in place
  bootloader  the device's bootloader, waiting for an image

A keyboard that has both collections shows two interfaces.

Options:
  --all   every HID interface on the machine, the maker's or not: its path,
          vendor:product ID, usage page:usage of each collection, and whether
          it can be opened (or why not). Send this along when asking why a
          keyboard is not found.
  --json  one JSON object a line instead: {"path", "mode", "vendorId",
          "productId", "product"}; with --all {"path", "vendorId",
          "productId", "usagePage", "usage", "usages", "opens",
          "permissionDenied"}

Exit status: 0 when at least one interface is listed (with --all: when the
interfaces could be listed), 3 when there is none.
)HELP";

// Help of the version command. The example log line shows the dialog's log format: a time stamp,
// then the text. The JSON keys and the statuses 0, 1 and 3 have to stay in step with what the
// command does.
constexpr std::string_view kVersionHelp =
    R"HELP(Usage: halvane-flash [GLOBAL OPTIONS] version [--device PATH] [--json]
                                      [--trace-reports FILE]

Asks a device for the firmware version it runs and prints the answer as the
dialog's log shows it:
  14:02:11  Device firmware version: 1.0.2
With ShowFirmwareBuildTime=1 in section [Debug] of setting.ini, the firmware
build time follows.

Options:
  --device PATH         the interface to ask (see 'halvane-flash list');
                        needed when several are attached
  --trace-reports FILE  write every HID report sent and received to FILE (see
                        'halvane-flash update --help')
  --json                print one JSON object instead of the log line:
                        {"device", "version"} and "buildTime" when read

Exit status: 0 when the device reported a version; 1 when it gave none; 3 when
no device was found.
)HELP";

// The longest help, covering both forms of update. The first is one device, chosen by --device or
// by being the only one attached. The second is --all, which rules out --device and
// --trace-reports. It fixes the trace file's format: a direction, then the report's 33 bytes as 66
// hex digits, two a byte. It also fixes the JSON event names and keys, the two-Ctrl-C rule that
// InterruptConfirmation decides, and the statuses 0, 1 and 3.
constexpr std::string_view kUpdateHelp =
    R"HELP(Usage: halvane-flash [GLOBAL OPTIONS] update [--device PATH] [--allow-older]
                                     [--json] [--trace-reports FILE] FILE
       halvane-flash [GLOBAL OPTIONS] update --all [--allow-older] [--json] FILE

Writes the firmware FILE to a device, exactly as the dialog's Update button
does: the file is checked against the device's model, a device that asks for
it is switched to its bootloader, the image is written in blocks of 16 bytes
with retries and a running CRC check, the device verifies the whole image and
the transfer is ended. Keep the USB cable plugged in until the command ends.

FILE is a firmware container (name ending in dfw), an Intel HEX file (ending
in hex) or a raw binary image (anything else).

The log lines are those of the dialog, time-stamped where the dialog stamps
them; on a terminal failures are red and a few notes blue, and a progress bar
follows the writing. When standard output is not a terminal, the progress is
printed as plain lines ("Progress: 40% (52224 of 131072 bytes)"); blocks
that had to be sent again are counted there (", 2 retries"). After a
completed update the tool waits for the device to come back and prints the
version it then reports.

Options:
  --device PATH         the interface to update (see 'halvane-flash list');
                        needed when several are attached
  --trace-reports FILE  write every HID report to FILE, one a line, in order:
                        "OUT " or "IN " and the report's 33 bytes (report ID
                        first) as 66 lower-case hex digits
  --allow-older         install a file whose version is older than the
                        device's; without it such an update is refused
                        before anything is written
  --all                 update every attached keyboard at once, each in an
                        update of its own (see below); not with --device or
                        --trace-reports
  --json                one JSON object a line on standard output: every log
                        line {"event":"log","colour","time","text"} ("time"
                        "HH:MM:SS", empty for a line without a stamp), the
                        progress at most once a percent {"event":"progress",
                        "position","total","retries"}, notes {"event":"note",
                        "text"} and last the ending {"event":"end","outcome",
                        "step","reason","detail","deviceVersion",
                        "exitStatus"} (outcome "completed" or why it failed;
                        deviceVersion: what the device reported after the
                        update). With no device: {"event":"error","error":
                        "no-device","text"}, and a note with the access
                        advice when an interface could not be opened

Press Ctrl-C to stop an update between two steps. While the firmware is being
written, the first Ctrl-C only says what stopping would leave (the device
waiting in its bootloader until it is updated again) and the update goes on;
a second one within 5 seconds stops it.

Exit status: 0 only when the update completed; 1 when it failed or was
stopped; 3 when no device was found.

With --all, every keyboard the file is for is updated at the same time, each
told apart from the others by the USB port it sits in. A keyboard shows one
line, "[PORT] NAME", with its progress and at last how it ended (redrawn in
place on a terminal; otherwise printed once, when it has ended); its log lines
are those of a single update, each after "[PORT] ". Keyboards of another model
are listed as skipped, with the reason. A keyboard whose port the system does
not tell (its bootloader could be taken for another's) is updated alone, after
the others, and named by its path instead. A failing keyboard does not stop the
others. The first Ctrl-C while any keyboard is being written only warns; a
second within 5 seconds stops them all, and each keyboard left in its
bootloader gets a line on stderr saying so. A summary lists every keyboard and
how it ended. With --json each object of a keyboard carries its "port" ("" when
unknown) and "path"; each keyboard ends with {"event":"end","port","path",
"name","outcome",...,"skipped"} and the run with {"event":"summary",
"keyboards","updated","failed","skipped","exitStatus"}.
Exit status with --all: 0 only when every keyboard the file is for was
updated; 1 when any failed, was stopped or not started; 3 when no device was
found or the file is for none of them.

Example:
  halvane-flash update ~/Downloads/HV-K75_1.0.3.dfw
)HELP";

// Help of inspect, the command that needs no device. The JSON keys and the note that a container's
// payload is dumped in its stored, nibble-exchanged form describe what the command writes. Errors
// go to standard error, so standard output stays empty for a script when the file cannot be read.
constexpr std::string_view kInspectHelp =
    R"HELP(Usage: halvane-flash inspect [--json] [--dump-image OUT] FILE

Reads FILE as an update would and shows what would be sent: the file's kind,
the image size, the two CRC-32 check values, the update mode and the model and
version the file declares. No device is needed.

Options:
  --json            print one JSON object instead of the summary:
                    {"kind": "container" | "hex" | "raw", "size": N,
                     "transferCrc": N, "targetCrc": N, "updateMode": N,
                     "model": "...", "version": "..."}
                    (numbers in decimal)
  --dump-image OUT  write the image's bytes to OUT, exactly "size" bytes, in
                    the form they are sent (a container's payload keeps its
                    stored, nibble-exchanged form)

When the file cannot be read, the log lines an update would show are printed
on standard error and nothing is printed on standard output.

Exit status: 0 when the file was read, 1 when it was not.
)HELP";

// Help of pack. The 255-byte limit on MODEL and VERSION, and status 2 for text that cannot be
// stored, describe checks the pack command makes. The example names its output in the same
// MODEL_VERSION.dfw form as the update example.
constexpr std::string_view kPackHelp =
    R"HELP(Usage: halvane-flash pack --model MODEL --version VERSION IN OUT

Builds the firmware container OUT (normally named *.dfw) around the raw image
IN, for the device whose identity text is MODEL. The container's header names
MODEL and VERSION and carries the CRC-32 check values of the image; 'inspect'
reads back exactly these values.

MODEL and VERSION are stored as 8-bit text (Windows-1252), at most 255 bytes
each. Note that updates show a container's version normalised: write "1.2.3"
rather than "1.23" (which would be shown as 1.2.3).

Exit status: 0 when OUT was written; 1 when IN could not be read or OUT not
written; 2 when MODEL or VERSION cannot be stored.

Example:
  halvane-flash pack --model HV-K75 --version 1.0.3 firmware.bin HV-K75_1.0.3.dfw
)HELP";

}  // namespace

// Returns a copy of one command's constant. For CommandKind::None it assembles the tool's help in
// the order given in the comment above kToolHelp. Each "\n\n" puts a blank line after a platform
// paragraph, so the next piece starts a paragraph of its own.
std::string HelpText(CommandKind command) {
  // The switch has no default, so compilers that warn about unhandled enumerators flag a new
  // CommandKind here; any value not listed falls through to the tool's help.
  switch (command) {
    case CommandKind::List:
      return std::string(kListHelp);
    case CommandKind::Version:
      return std::string(kVersionHelp);
    case CommandKind::Update:
      return std::string(kUpdateHelp);
    case CommandKind::Inspect:
      return std::string(kInspectHelp);
    case CommandKind::Pack:
      return std::string(kPackHelp);
    case CommandKind::None:
      break;
  }
  // kToolHelp ends with the line that introduces the settings list, so SimulationSettingsHelp's
  // text reads as its continuation, and kToolHelpAfterSettings then opens with the examples.
  std::string text(kToolHelp);
  text += SimulationSettingsHelp();
  text += kToolHelpAfterSettings;
  text += PlatformDevicesHelp();
  text += "\n\n";
  text += PlatformSettingsHelp();
  text += "\n\n";
  text += kToolHelpEnd;
  return text;
}

}  // namespace halvane::cli
