// A data-extract sink for extraction tests: every call becomes one line, in order, e.g.
//   AddStream("S1","B1","",300.0,100000.0,0.0,-2.4e+08,1,1.5,0.0,18.015)
//   BlockDuty["B1"]=1500.0
// Strings are quoted, reals always show a decimal point or an exponent, integers are plain,
// booleans true/false; indexed property puts show their index in brackets.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/DataExtract.h"

namespace extraction_test {

inline std::string Arg(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}
inline std::string Arg(const char* s) { return Arg(std::string(s)); }
inline std::string Arg(int32_t v) { return std::to_string(v); }
inline std::string Arg(bool v) { return v ? "true" : "false"; }
// The shortest text that reads back as the same double; whole numbers below 1e15 in plain digits.
inline std::string Arg(double v) {
    char buf[64];
    const bool whole = v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15;
    auto res = whole ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v))
                     : std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

template <class... A>
std::string Line(std::string_view op, const A&... args) {
    std::string out(op);
    out += '(';
    bool first = true;
    ((out += (first ? "" : ","), out += Arg(args), first = false), ...);
    return out + ')';
}

class RecordingSink : public DataExtract {
public:
    std::vector<std::string> lines;

    // Only the lines of the named operations (or lines equal to a name), in order.
    std::vector<std::string> Only(std::initializer_list<std::string_view> ops) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            for (auto op : ops)
                if (l.compare(0, op.size(), op) == 0 &&
                    (l.size() == op.size() || l[op.size()] == '(' || l[op.size()] == '[' || l[op.size()] == '=')) {
                    out.push_back(l);
                    break;
                }
        return out;
    }

    void SimulatorName(const std::string& v) override { lines.push_back("SimulatorName=" + Arg(v)); }
    void SimulationFile(const std::string& v) override { lines.push_back("SimulationFile=" + Arg(v)); }
    void InitializeData() override { lines.push_back("InitializeData()"); }
    void SetSimulator(const std::string& s) override { lines.push_back(Line("SetSimulator", s)); }
    void AddStream(const std::string& a, const std::string& b, const std::string& c, double t, double p,
                   double v, double h, int32_t one, double m, double zero, double mw) override {
        lines.push_back(Line("AddStream", a, b, c, t, p, v, h, one, m, zero, mw));
    }
    void AddColumnBlock(const std::string& a, const std::string& b, int32_t c, int32_t d, int32_t e) override {
        lines.push_back(Line("AddColumnBlock", a, b, c, d, e));
    }
    void AddConnectStream(const std::string& a, int32_t k, int32_t sc, int32_t ss, int32_t dc, int32_t ds,
                          int32_t one, double f, double st, double sp, double vf, double q, double t, double p,
                          double v, int32_t h) override {
        lines.push_back(Line("AddConnectStream", a, k, sc, ss, dc, ds, one, f, st, sp, vf, q, t, p, v, h));
    }
    void SetColumnInfo(const std::string& a, int32_t c, int32_t n, int32_t ch, int32_t rh) override {
        lines.push_back(Line("SetColumnInfo", a, c, n, ch, rh));
    }
    void AddBlock(const std::string& a, const std::string& t, int32_t f, int32_t p, double q,
                  const std::string& x, int32_t h) override {
        lines.push_back(Line("AddBlock", a, t, f, p, q, x, h));
    }
    void AddEnergyStream(const std::string& a, const std::string& s, const std::string& src,
                         const std::string& dst, const std::string& dir, const std::string& kind,
                         double q) override {
        lines.push_back(Line("AddEnergyStream", a, s, src, dst, dir, kind, q));
    }
    void AddBlockStream(const std::string& a, const std::string& r, const std::string& s) override {
        lines.push_back(Line("AddBlockStream", a, r, s));
    }
    void AddColumnEnergyStream(const std::string& a, int32_t c, int32_t st, const std::string& s,
                               const std::string& src, const std::string& dst, const std::string& dir,
                               const std::string& kind, double q) override {
        lines.push_back(Line("AddColumnEnergyStream", a, c, st, s, src, dst, dir, kind, q));
    }
    void AddExchangerPass(const std::string& a, const std::string& i, const std::string& o,
                          const std::string& side, double q) override {
        lines.push_back(Line("AddExchangerPass", a, i, o, side, q));
    }
    void AddColumnStream(const std::string& a, int32_t c, int32_t st, const std::string& r,
                         const std::string& s) override {
        lines.push_back(Line("AddColumnStream", a, c, st, r, s));
    }
    void AddStageData(const std::string& a, int32_t c, int32_t st, double p, double t, double q, int32_t z,
                      double zr, const std::string& e1, const std::string& e2) override {
        lines.push_back(Line("AddStageData", a, c, st, p, t, q, z, zr, e1, e2));
    }
    void AddDecanter(const std::string& a, int32_t c, int32_t r, int32_t d, double t, double q,
                     double f) override {
        lines.push_back(Line("AddDecanter", a, c, r, d, t, q, f));
    }
    void AddPumparound(const std::string& a, int32_t c, const std::string& id, int32_t r, int32_t d, double dt,
                       double q, double z, const std::string& ph, int32_t h) override {
        lines.push_back(Line("AddPumparound", a, c, id, r, d, dt, q, z, ph, h));
    }
    void BlockFeedCount(const std::string& a, int32_t n) override { Put("BlockFeedCount", Arg(a), Arg(n)); }
    void BlockProductCount(const std::string& a, int32_t n) override { Put("BlockProductCount", Arg(a), Arg(n)); }
    void BlockDuty(const std::string& a, double q) override { Put("BlockDuty", Arg(a), Arg(q)); }
    void StreamClass(const std::string& s, const std::string& c) override { Put("StreamClass", Arg(s), Arg(c)); }
    void StagePressure(const std::string& a, int32_t c, int32_t st, double p) override {
        Put("StagePressure", Arg(a) + "," + Arg(c) + "," + Arg(st), Arg(p));
    }
    void ShellSide(const std::string& a, const std::string& i, const std::string& o,
                   const std::string& side) override {
        Put("ShellSide", Arg(a) + "," + Arg(i) + "," + Arg(o), Arg(side));
    }
    void TubeSide(const std::string& a, const std::string& i, const std::string& o,
                  const std::string& side) override {
        Put("TubeSide", Arg(a) + "," + Arg(i) + "," + Arg(o), Arg(side));
    }
    void SetExchangerProgramFiles(const std::string& a, const std::string& f, bool c,
                                  const std::string& u) override {
        lines.push_back(Line("SetExchangerProgramFiles", a, f, c, u));
    }
    void SetExchangerSide(const std::string& a, const std::string& side, bool ss, bool sc, double fo,
                          double fi, double pf) override {
        lines.push_back(Line("SetExchangerSide", a, side, ss, sc, fo, fi, pf));
    }
    void SetExchangerIteration(const std::string& a, const std::string& side, int32_t two, int32_t m,
                               double tol) override {
        lines.push_back(Line("SetExchangerIteration", a, side, two, m, tol));
    }
    void SetBlockLocalName(const std::string& a, const std::string& l) override {
        lines.push_back(Line("SetBlockLocalName", a, l));
    }
    void SetStreamLocalName(const std::string& a, const std::string& l) override {
        lines.push_back(Line("SetStreamLocalName", a, l));
    }
    void SetExchangerMode(const std::string& a, int32_t m) override { lines.push_back(Line("SetExchangerMode", a, m)); }
    void SetExchangerSpec(const std::string& a, int32_t k, double v) override {
        lines.push_back(Line("SetExchangerSpec", a, k, v));
    }

private:
    void Put(const char* op, const std::string& index, const std::string& value) {
        lines.push_back(std::string(op) + "[" + index + "]=" + value);
    }
};

}  // namespace extraction_test
