// Temporary: the note-length table the envelope parameters define, so the
// envelope tests link before that definition lands. Delete once the envelope
// parameters' source file is in.
#include "brim/envelope/EnvelopeParameters.h"

namespace brim::envelope
{
const Division divisions[divisionCount] {
    { "0", 0.0 },        { "1/32", 0.125 },    { "1/16 T", 1.0 / 6.0 }, { "1/16", 0.25 },
    { "1/16 D", 0.375 }, { "1/8 T", 1.0 / 3.0 }, { "1/8", 0.5 },       { "1/8 D", 0.75 },
    { "1/4 T", 2.0 / 3.0 }, { "1/4", 1.0 },    { "1/4 D", 1.5 },     { "1/2 T", 4.0 / 3.0 },
    { "1/2", 2.0 },      { "1/2 D", 3.0 },     { "1 bar", 4.0 },     { "2 bars", 8.0 },
    { "4 bars", 16.0 },  { "8 bars", 32.0 },   { "16 bars", 64.0 },  { "32 bars", 128.0 },
};
}
