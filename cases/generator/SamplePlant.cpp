// Feed FEED (naphtha, 40 C, 12 bar) is split: F1 is preheated in the feed/effluent exchanger FEHX
// by the hot flash liquid, F2 in the multi-stream exchanger MHX by the flash vapour (cooling water
// takes the rest of the vapour's heat). The joined feed is heated in the fired heater FURNACE and
// flashed adiabatically in FLASH. The cooled liquid goes through the product section PRODSEC (a
// hierarchy: pump P1 and trim cooler TRIMCOOL) to PRODUCT; the condensed vapour through COOLER to
// LIGHTS. Heat streams: QFIRE, QCOOL, QTRIM; work stream: WPUMP.
#include "cases/generator/SamplePlant.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "peers/thermo/Thermo.h"

namespace casegen {
namespace {

struct ComponentId {
    const char* id;
    const char* databank;
};
constexpr ComponentId kComponents[] = {{"C3", "PROPANE"}, {"NC4", "N-BUTANE"}, {"NC5", "N-PENTANE"},
                                       {"NC6", "N-HEXANE"}, {"NC7", "N-HEPTANE"}, {"TOLUENE", "TOLUENE"},
                                       {"WATER", "WATER"}};
constexpr size_t kCount = std::size(kComponents);

template <class T>
T Need(thermo::Result<T> r, const std::string& what) {
    if (!r) throw std::runtime_error(what + ": " + r.message());
    return std::move(r).value();
}

// A material stream: component mole flows (kmol/s) and its state.
struct Material {
    std::vector<double> n;
    double T = 0, P = 0, vf = 0, H = 0;   // K, Pa, molar vapour fraction, J/kmol
    std::vector<double> x, y;            // phase compositions of the state
};

class Plant {
public:
    explicit Plant(const std::string& databankPath)
        : m_databank(Need(thermo::LoadDatabank(databankPath), "databank " + databankPath)),
          m_components(Components()),
          m_model(Need(thermo::MakeModel(thermo::ModelKind::PengRobinson, m_components), "Peng-Robinson model")) {}

    double Moles(const Material& m) const {
        double s = 0;
        for (double v : m.n) s += v;
        return s;
    }
    double Mass(const Material& m) const {
        double s = 0;
        for (size_t i = 0; i < kCount; ++i) s += m.n[i] * m_components[i].mw;
        return s;
    }

    Material AtTP(std::vector<double> n, double T, double P, const std::string& what) const {
        Material m;
        m.n = std::move(n);
        Set(m, Need(thermo::FlashTP(m_model, Fractions(m.n), T, P), what));
        return m;
    }
    Material AtPH(std::vector<double> n, double P, double H, const std::string& what) const {
        Material m;
        m.n = std::move(n);
        Set(m, Need(thermo::FlashPH(m_model, Fractions(m.n), P, H), what));
        return m;
    }
    double LiquidMolarVolume(const Material& m) const {
        return thermo::LiquidProperties(m_model, m.T, m.P, m.x).molarVolume;
    }

    StreamResults Results(const Material& m) const {
        StreamResults r;
        r.temperature = m.T;
        r.pressure = m.P;
        r.vaporFraction = m.vf;
        r.enthalpy = m.H;
        r.massFlow = Mass(m);
        r.molecularWeight = Mass(m) / Moles(m);
        for (size_t i = 0; i < kCount; ++i) r.moleFlows.emplace_back(kComponents[i].id, m.n[i]);
        return r;
    }

private:
    std::vector<thermo::Component> Components() const {
        std::vector<thermo::Component> out;
        for (const auto& c : kComponents) {
            const thermo::Component* found = m_databank.Find(c.databank);
            if (!found) throw std::runtime_error(std::string("databank has no ") + c.databank);
            thermo::Component copy = *found;
            copy.id = c.id;
            out.push_back(copy);
        }
        return out;
    }
    static std::vector<double> Fractions(const std::vector<double>& n) {
        double s = 0;
        for (double v : n) s += v;
        std::vector<double> z(n.size());
        for (size_t i = 0; i < n.size(); ++i) z[i] = n[i] / s;
        return z;
    }
    static void Set(Material& m, const thermo::FlashState& s) {
        m.T = s.T;
        m.P = s.P;
        m.vf = s.vapourFraction;
        m.H = s.enthalpy;
        m.x = s.x;
        m.y = s.y;
    }

    thermo::Databank m_databank;
    std::vector<thermo::Component> m_components;
    thermo::Model m_model;
};

std::vector<double> Scaled(const std::vector<double>& n, double f) {
    std::vector<double> out(n);
    for (double& v : out) v *= f;
    return out;
}

constexpr double kC = 273.15;
constexpr double kBar = 1e5;

}  // namespace

std::string DefaultDatabank() {
    if (const char* env = std::getenv("QO_DATABANK"); env && *env) return env;
    return QO_SOURCE_DATABANK;
}

Json SamplePlant(const std::string& databankPath) {
    Plant plant(databankPath);

    // Feed: 10 kg/s of naphtha.
    const double fractions[kCount] = {0.03, 0.07, 0.15, 0.25, 0.30, 0.20, 0.0};
    double mw = 0;
    Material probe = plant.AtTP(std::vector<double>(fractions, fractions + kCount), 40 + kC, 12 * kBar, "feed");
    mw = plant.Mass(probe) / plant.Moles(probe);
    const double feedMoles = 10.0 / mw;
    const Material feed = plant.AtTP(Scaled(probe.n, feedMoles), 40 + kC, 12 * kBar, "FEED");

    const Material f1 = plant.AtTP(Scaled(feed.n, 0.8), feed.T, feed.P, "F1");
    const Material f2 = plant.AtTP(Scaled(feed.n, 0.2), feed.T, feed.P, "F2");

    // Feed preheat: F1 to 90 C, F2 to 130 C, 0.3 bar pressure drop.
    const Material f1h = plant.AtTP(f1.n, 90 + kC, 11.7 * kBar, "F1H");
    const Material f2h = plant.AtTP(f2.n, 130 + kC, 11.7 * kBar, "F2H");
    const double qFehx = plant.Moles(f1) * (f1h.H - f1.H);
    const double qF2 = plant.Moles(f2) * (f2h.H - f2.H);

    // Adiabatic mixing at the lower pressure.
    const double mixedMoles = plant.Moles(f1h) + plant.Moles(f2h);
    const Material mixed = plant.AtPH(feed.n, 11.7 * kBar,
                                      (plant.Moles(f1h) * f1h.H + plant.Moles(f2h) * f2h.H) / mixedMoles, "MIXED");

    // Fired heater to 170 C, then an adiabatic flash at 10 bar.
    const Material hotfeed = plant.AtTP(feed.n, 170 + kC, 11.2 * kBar, "HOTFEED");
    const double qFire = mixedMoles * (hotfeed.H - mixed.H);
    const Material flashed = plant.AtPH(feed.n, 10 * kBar, hotfeed.H, "FLASH");
    if (flashed.vf <= 0.05 || flashed.vf >= 0.95)
        throw std::runtime_error("FLASH: the feed does not split (vapour fraction " + std::to_string(flashed.vf) +
                                 " at " + std::to_string(flashed.T) + " K)");
    const double vMoles = flashed.vf * mixedMoles;
    const double lMoles = mixedMoles - vMoles;
    const Material vap = plant.AtTP(Scaled(flashed.y, vMoles), flashed.T, flashed.P, "VAP");
    const Material liq = plant.AtTP(Scaled(flashed.x, lMoles), flashed.T, flashed.P, "LIQ");

    // The hot liquid gives FEHX's duty; the vapour is cooled to 100 C in MHX.
    const Material liqc = plant.AtPH(liq.n, 9.8 * kBar, liq.H - qFehx / lMoles, "LIQC");
    const Material vapc = plant.AtTP(vap.n, 100 + kC, 9.7 * kBar, "VAPC");
    const double qHot = vMoles * (vapc.H - vap.H);   // negative
    const double qWater = -qHot - qF2;
    if (qWater <= 0) throw std::runtime_error("MHX: the vapour cannot heat F2");
    std::vector<double> water(kCount, 0.0);
    water[kCount - 1] = 1.0;
    const Material cwProbeIn = plant.AtTP(water, 25 + kC, 4 * kBar, "CW1");
    const Material cwProbeOut = plant.AtTP(water, 45 + kC, 3.5 * kBar, "CW2");
    const double cwMoles = qWater / (cwProbeOut.H - cwProbeIn.H);
    const Material cw1 = plant.AtTP(Scaled(water, cwMoles), 25 + kC, 4 * kBar, "CW1");
    const Material cw2 = plant.AtTP(Scaled(water, cwMoles), 45 + kC, 3.5 * kBar, "CW2");

    // Product section: pump to 15 bar (70 % efficiency), trim cooler to 40 C.
    const double power = plant.Moles(liqc) * plant.LiquidMolarVolume(liqc) * (15 * kBar - liqc.P) / 0.7;
    const Material pumped = plant.AtPH(liqc.n, 15 * kBar, liqc.H + power / lMoles, "PUMPED");
    const Material product = plant.AtTP(liqc.n, 40 + kC, 14.5 * kBar, "PRODUCT");
    const double qTrim = lMoles * (product.H - pumped.H);

    // Light-naphtha cooler to 35 C.
    const Material lights = plant.AtTP(vap.n, 35 + kC, 9.5 * kBar, "LIGHTS");
    const double qCool = vMoles * (lights.H - vapc.H);

    // ---- the case ----
    Json doc = NewCase("Naphtha preheat and flash");
    Json& data = TopLevel(doc);
    data["Setup"]["Sim-Options"]["Input"] = {{"MAXIT", 30}, {"TOL", Real(1e-4)}};
    data["Properties"]["Specifications"]["Input"]["GOPSETNAME"] = {{"@v", "PR1"}, {"@ref", "Data\\Properties\\Prop-Sets"}};
    data["Properties"]["Prop-Sets"] = Json::array({"PR1"});

    const std::pair<const char*, const Material*> materials[] = {
        {"FEED", &feed},   {"F1", &f1},     {"F2", &f2},     {"F1H", &f1h},     {"F2H", &f2h},
        {"MIXED", &mixed}, {"HOTFEED", &hotfeed}, {"VAP", &vap}, {"LIQ", &liq}, {"LIQC", &liqc},
        {"VAPC", &vapc},   {"LIGHTS", &lights}, {"PRODUCT", &product}, {"CW1", &cw1}, {"CW2", &cw2}};
    for (const auto& [name, m] : materials) SetResults(AddStream(data, name, "MATERIAL"), plant.Results(*m));
    AddStream(data, "QFIRE", "HEAT")["Output"]["QCALC"] = Real(qFire);
    AddStream(data, "QCOOL", "HEAT")["Output"]["QCALC"] = Real(-qCool);

    Json& split = AddBlock(data, "SPLIT", "FSPLIT");
    split["Input"]["FRAC"]["F1"] = Real(0.8);

    Json& fehx = AddBlock(data, "FEHX", "HEATX");
    fehx["Input"]["MODE"] = "SHORTCUT";
    fehx["Input"]["HSHELL_TUBE"] = "SHELL";
    fehx["Input"]["SPEC"] = "T-COLD";
    fehx["Input"]["VALUE"] = Real(f1h.T);
    fehx["Output"] = {{"HOTIN", "LIQ"}, {"HOTOUT", "LIQC"}, {"COLDIN", "F1"}, {"COLDOUT", "F1H"},
                      {"HX_DUTY", Real(qFehx)}, {"QCALC", Real(qFehx)}};

    Json& mhx = AddBlock(data, "MHX", "MHEATX");
    mhx["Input"]["OUT"] = {{"VAP", "VAPC"}, {"F2", "F2H"}, {"CW1", "CW2"}};
    mhx["Output"]["QCALC"] = {{"VAP", Real(qHot)}, {"F2", Real(qF2)}, {"CW1", Real(qWater)}};

    AddBlock(data, "MIX", "MIXER")["Input"]["NPHASE"] = 2;

    Json& furnace = AddBlock(data, "FURNACE", "HEATER");
    furnace["Input"]["TEMP"] = Real(hotfeed.T);
    furnace["Input"]["PRES"] = Real(hotfeed.P);
    furnace["Input"]["Subobjects"]["Hcurves"]["1"] = nullptr;
    furnace["Output"]["QCALC"] = Real(qFire);

    Json& flash = AddBlock(data, "FLASH", "FLASH2");
    flash["Input"]["PRES"] = Real(10 * kBar);
    flash["Input"]["DUTY"] = Real(0.0);
    flash["Output"]["QCALC"] = Real(0.0);

    AddBlock(data, "PRODSEC", "HIERARCHY");
    Json& cooler = AddBlock(data, "COOLER", "HEATER");
    cooler["Input"]["TEMP"] = Real(lights.T);
    cooler["Input"]["PRES"] = Real(lights.P);
    cooler["Output"]["QCALC"] = Real(qCool);

    Link(data, "FEED", "", "", "SPLIT", "F(IN)");
    Link(data, "F1", "SPLIT", "P(OUT)", "FEHX", "C(IN)");
    Link(data, "F2", "SPLIT", "P(OUT)", "MHX", "CF(IN)");
    Link(data, "F1H", "FEHX", "C(OUT)", "MIX", "F(IN)");
    Link(data, "F2H", "MHX", "CF(OUT)", "MIX", "F(IN)");
    Link(data, "MIXED", "MIX", "P(OUT)", "FURNACE", "F(IN)");
    Link(data, "HOTFEED", "FURNACE", "P(OUT)", "FLASH", "F(IN)");
    Link(data, "VAP", "FLASH", "V(OUT)", "MHX", "HF(IN)");
    Link(data, "LIQ", "FLASH", "L(OUT)", "FEHX", "H(IN)");
    Link(data, "LIQC", "FEHX", "H(OUT)", "PRODSEC", "F(IN)");
    Link(data, "VAPC", "MHX", "HF(OUT)", "COOLER", "F(IN)");
    Link(data, "LIGHTS", "COOLER", "P(OUT)", "", "");
    Link(data, "PRODUCT", "PRODSEC", "P(OUT)", "", "");
    Link(data, "CW1", "", "", "MHX", "CF(IN)");
    Link(data, "CW2", "MHX", "CF(OUT)", "", "");
    Link(data, "QFIRE", "", "", "FURNACE", "HS(IN)");
    Link(data, "QCOOL", "COOLER", "HS(OUT)", "", "");

    // Inside the product section, built on its own: members of an ordered JSON object move when
    // the object grows, so no reference into the case is held across additions.
    Json inner = Json::object();
    SetResults(AddStream(inner, "LIQIN", "MATERIAL"), plant.Results(liqc));
    SetResults(AddStream(inner, "PUMPED", "MATERIAL"), plant.Results(pumped));
    SetResults(AddStream(inner, "PRODIN", "MATERIAL"), plant.Results(product));
    AddStream(inner, "WPUMP", "WORK")["Output"]["POWER_OUT"] = Real(power);
    AddStream(inner, "QTRIM", "HEAT")["Output"]["QCALC"] = Real(-qTrim);
    Json& pump = AddBlock(inner, "P1", "PUMP");
    pump["Input"]["PRES"] = Real(15 * kBar);
    pump["Input"]["EFF"] = Real(0.7);
    pump["Output"]["BRAKE_POWER"] = Real(power);
    Json& trim = AddBlock(inner, "TRIMCOOL", "HEATER");
    trim["Input"]["TEMP"] = Real(product.T);
    trim["Input"]["PRES"] = Real(product.P);
    trim["Output"]["QCALC"] = Real(qTrim);
    Link(inner, "LIQIN", "", "", "P1", "F(IN)");
    Link(inner, "PUMPED", "P1", "P(OUT)", "TRIMCOOL", "F(IN)");
    Link(inner, "PRODIN", "TRIMCOOL", "P(OUT)", "", "");
    Link(inner, "WPUMP", "", "", "P1", "WS(IN)");
    Link(inner, "QTRIM", "TRIMCOOL", "HS(OUT)", "", "");
    InnerPort(inner, ".IN", "F(IN)", "LIQIN", true);
    InnerPort(inner, ".OUT", "P(OUT)", "PRODIN", false);
    Blocks(data)["PRODSEC"]["Data"] = std::move(inner);

    Json properties = Json::object();
    for (const auto& c : kComponents) properties["components"][c.id] = c.databank;
    properties["optionsets"]["PR1"] = "PENG-ROB";
    properties["global"] = {{"optionset", "PR1"}};
    doc["properties"] = std::move(properties);
    return doc;
}

}  // namespace casegen
