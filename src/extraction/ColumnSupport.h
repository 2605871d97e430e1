// Small reads shared by the column routines. None of them reads outside a list or looks a node
// up from the root by accident: a null parent always gives the neutral result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/NodeTree.h"

// Child at position index (from 0) of list; null when list is null or has no such child.
NodeRef ColumnChildAt(const NodeTree& tree, HNode* list, int32_t index);
// Value of that child: a real (MISSING_VALUE when absent or not a real), an integer (0), a text ("").
double ColumnChildDouble(const NodeTree& tree, HNode* list, int32_t index);
int32_t ColumnChildInt(const NodeTree& tree, HNode* list, int32_t index);
std::string ColumnChildText(const NodeTree& tree, HNode* list, int32_t index);

// The decimal number at the start of text (its leading digits), 0 when there are none;
// saturates at the largest 32-bit integer.
int32_t ColumnLeadingNumber(const std::string& text);

// A stage count or stage number that the model reports as a real: its whole part (truncated
// toward zero) plus one. fallback when the value is missing (MISSING_VALUE), not a number or
// negative; saturates at the largest 32-bit integer.
int32_t ColumnTruncatedPlusOne(double value, int32_t fallback);

// 1 ("top-down" or anything else) or 2 for "BOTTOM-UP" in any letter case.
int32_t ColumnStageOrderCode(const std::string& order);

// The stage profile of one column: temperature, pressure and duty of stages 1..stageCount, held
// at positions 0..stageCount-1, plus a spare position stageCount that is always 0.0. Positions
// whose node has no child stay 0.0; an existing child that holds no real gives MISSING_VALUE.
// Only the positions that have a child in the tree take memory, so a stage count read from a
// damaged case cannot make the profile large.
class ColumnStageProfile {
public:
    ColumnStageProfile() = default;
    // Reads the children 0..stageCount-1 of each list node (any of them may be null).
    ColumnStageProfile(const NodeTree& tree, int32_t stageCount, HNode* temperatures, HNode* pressures,
                       HNode* duties);

    int32_t StageCount() const { return m_stageCount; }
    // True for the positions 0..stageCount (the last one being the spare entry).
    bool HasPosition(int64_t position) const { return position >= 0 && position <= m_stageCount; }
    // Values at a position; 0.0 for the spare position and for positions outside the profile.
    double Temperature(int64_t position) const { return At(m_temperature, position); }
    double Pressure(int64_t position) const { return At(m_pressure, position); }
    double Duty(int64_t position) const { return At(m_duty, position); }

private:
    static std::vector<double> Read(const NodeTree& tree, HNode* list, int32_t stageCount);
    static double At(const std::vector<double>& values, int64_t position);

    int32_t m_stageCount = 0;
    std::vector<double> m_temperature, m_pressure, m_duty;
};
