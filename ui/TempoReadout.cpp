/*
 * Hands out the one tempo readout record, built on first use.
 */
#include "ui/TempoReadout.h"

namespace ui
{
TempoReadoutRecord& tempoReadoutRecord()
{
    static TempoReadoutRecord record;
    return record;
}
}
