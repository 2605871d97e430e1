// Picks the extraction routine of a block by its type.
#include "extraction/ColumnExtraction.h"
#include "extraction/ExtractionContext.h"

bool DispatchBlock(const BlockWalker& walker, const std::string& type, const std::string& name) {
    const std::string t = ToUpper(type);
    if (t == "HIERARCHY") return ExtractHierarchyBlock(walker, name);
    if (t == "HEATX") return ExtractHeatx(walker, name);
    if (t == "TUBRAX" || t == "FANRAX") return ExtractRigorousExchanger(walker, name, t);

    // ---- Column models (ColumnExtraction.h) ----------------------------------------------
    if (t == "RADFRAC" || t == "EXTRACT" || t == "PETROFRAC") return ExtractRigorousColumn(walker, name, type);
    if (t == "MULTIFRAC" || t == "FLUXCOL") return ExtractMultiColumn(walker, name, type);
    // ---------------------------------------------------------------------------------------

    if (t == "MHEATX") return ExtractMheatx(walker, name);

    // ---- Column models (continued) -------------------------------------------------------
    if (t == "SCFRAC") return ExtractSimplifiedColumn(walker, name);
    if (t == "DISTL" || t == "DSTWU") return ExtractShortcutColumn(walker, name, type);
    // ---------------------------------------------------------------------------------------

    return ExtractGenericBlock(walker, name, type);
}
