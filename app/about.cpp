/*
 * Holds the version and builds the text of the About box from it, as one string of paragraphs
 * parted by blank lines.
 */
#include "app/about.hpp"

namespace tovrel::about {

// The view points at the text of a literal, so it stays valid for the whole run and copies
// nothing.
const std::string_view VERSION = TOVREL_VERSION;

std::string text() {
    // VERSION is made a string first, because a view does not join to a literal with +. The
    // literals after it stand side by side, so the language merges them into one.
    return "Tovrel " + std::string(VERSION) +
           "\n"
           "An emulator of the Sinclair ZX Spectrum 48K and 128K and the Commodore 64.\n"
           "\n"
           "Licence: proprietary. All rights reserved.\n"
           "\n"
           "ROMs: none come with Tovrel; the machines run the ROM images you supply.\n"
           "\n"
           "The ZX Spectrum's ROMs are \u00a9 Amstrad plc, which allows them to be "
           "distributed with emulators, provided their copyright messages are not "
           "altered and no charge is made for the emulator.\n"
           "\n"
           "The Commodore 64's KERNAL, BASIC and character ROMs are \u00a9 Commodore "
           "Business Machines; the rights now belong to Commodore's successors in title. "
           "They are not freely licensed.\n"
           "\n"
           "OpenSE BASIC, a free replacement for the 48K ROM (Debian's opense-basic), is "
           "\u00a9 1981 Nine Tiles Networks Ltd and 2011\u20132020 Source Solutions, Inc., "
           "under the GNU General Public License, version 2 or later, or Creative "
           "Commons Attribution-ShareAlike 3.0.";
}

}  // namespace tovrel::about
