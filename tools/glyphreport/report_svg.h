// Small inline SVG charts for the report page: no script, no fonts or styles
// from outside, so the page draws the same wherever it is opened.
#pragma once

#include <string>
#include <vector>

struct Column {
    double value = 0;
    std::string label;    // under the axis, where there is room
    std::string tooltip;  // shown when the pointer rests on the column
};

// Columns over a zero-based axis, titled by the caller.
std::string SvgColumns(const std::vector<Column>& columns, const std::string& colour);
// Percentages as a line with dots, a gap where a value is missing (NaN).
std::string SvgPercentLine(const std::vector<Column>& points, const std::string& colour);
// One horizontal bar of `value` out of `largest`, for a row of a table.
std::string SvgBar(double value, double largest, const std::string& colour);
// Text made safe for HTML: markup characters as entities, bytes that are
// not UTF-8 as "?".
std::string HtmlText(const std::string& text);
