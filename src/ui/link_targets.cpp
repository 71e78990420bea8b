/*
 * Holds the fixed table of the link buttons, each with its control ID, caption, picture resource,
 * tooltip and address, and hands it out by reference.
 */
#include "ui/link_targets.h"

#include "ui/dialog_view.h"

namespace halvane {
namespace {

// Every address the program can open lives here.
constexpr std::array<LinkTarget, kLinkButtonCount> kTargets{{
    {IDC_LINK_HOME, "Halvane", 133, "Go to Halvane homepage", "https://halvane.example/"},
    {IDC_LINK_FACEBOOK, "Facebook", 134, "Go to Halvane Facebook profile",
     "https://facebook.example/halvane"},
    {IDC_LINK_YOUTUBE, "Youtube", 136, "Go to Halvane Youtube channel",
     "https://youtube.example/@halvane"},
    {IDC_LINK_TWITTER, "Twitter", 135, "Go to Halvane Twitter profile",
     "https://twitter.example/halvane"},
    {IDC_LINK_INSTAGRAM, "Instagram", 137, "Go to Halvane Instagram profile",
     "https://instagram.example/halvane"},
    {IDC_LINK_DISCORD, "Discord", 138, "Go to Dravento Discord server",
     "https://discord.example/invite/dravento"},
    {IDC_LINK_GITHUB, "Github", 139, "Go to Dravento QMK fork",
     "https://github.example/dravento/qmk_firmware/tree/dravento"},
}};

}  // namespace

// Returns the static table itself, so references and string_views taken from it stay valid for the
// whole run; its order is control order, not resource order.
const std::array<LinkTarget, kLinkButtonCount>& LinkTargets() {
  return kTargets;
}

}  // namespace halvane
