/*
 * Holds the reference rows as a constant array and hands them out as a read-only view that stays
 * valid for the program's whole run.
 */
#include "ber/reference_table.h"

#include <array>

namespace rqvel::ber {

namespace {

// The count is part of the type, so a new row needs it raised too.
constexpr std::array<ReferenceRow, 10> kRows = {{
    {kMode4800Uncoded, "awgn", 17.0, 1e-3},
    {kMode4800Uncoded, "2ms0.5hz", 27.0, 1e-3},
    {kMode2400Long, "awgn", 10.0, 1e-5},
    {kMode2400Long, "poor", 18.0, 1e-5},
    {kMode2400Long, "2ms5hz", 30.0, 1e-3},
    {kMode1200Long, "poor", 11.0, 1e-5},
    {kMode600Long, "poor", 7.0, 1e-5},
    {kMode300Long, "5ms5hz", 7.0, 1e-5},
    {kMode150Long, "5ms5hz", 5.0, 1e-5},
    {kMode75Long, "5ms5hz", 2.0, 1e-5},
}};

}  // namespace

std::span<const ReferenceRow> referenceRows() { return kRows; }

}  // namespace rqvel::ber
