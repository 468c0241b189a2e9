#pragma once

namespace daymark {

// One axis of a line chart in data units. Single precision, as the chart
// screens give their axes.
struct XYAsix {
    // The data value at the start of the axis (left end of x, bottom of y).
    float location { 0 };
    // The span of data values the axis covers; callers keep it above 0.
    float length { 10 };
    // Step between major ticks.
    float interval { 1 };
    // Step between minor ticks.
    float microInterval { 0.5f };
    // The value on this axis where the other axis crosses it.
    float orthogonalCoordinate { 0 };
};

// A data point, a view point or a curve control point.
struct XYValue {
    float x { 0 };
    float y { 0 };
    bool operator==(const XYValue&) const = default;
};

}
