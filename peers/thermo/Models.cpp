#include "peers/thermo/Models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "peers/thermo/PureProperties.h"

namespace thermo {

double IdealGasEnthalpy(const std::vector<Component>& components, const double* x, double T) {
    double h = 0;
    for (size_t i = 0; i < components.size(); ++i)
        if (x[i] != 0) h += x[i] * IdealGasEnthalpy(components[i], T);
    return h;
}

double IdealGasCp(const std::vector<Component>& components, const double* x, double T) {
    double cp = 0;
    for (size_t i = 0; i < components.size(); ++i)
        if (x[i] != 0) cp += x[i] * IdealGasCp(components[i], T);
    return cp;
}

double PhaseCp(const Model& model, double T, double P, const double* x, Root root) {
    return IdealGasCp(model.components(), x, T) +
           model.Evaluate(T, P, x, root, nullptr, true, true).cpDeparture;
}

double PhaseEnthalpy(const Model& model, double T, double P, const double* x, Root root, PhaseEval* eval) {
    PhaseEval e = model.Evaluate(T, P, x, root, nullptr, true);
    if (eval) *eval = e;
    return IdealGasEnthalpy(model.components(), x, T) + e.hDeparture;
}

// ---------------------------------------------------------------- ideal model

PhaseEval IdealModel::Evaluate(double T, double P, const double* x, Root root, double* lnPhi, bool enthalpy,
                               bool heatCapacity) const {
    PhaseEval e;
    e.volume = kGasConstant * T / P;
    const size_t n = size();
    if (root == Root::Liquid) {
        e.liquidLike = true;
        double g = 0;
        double h = 0;
        for (size_t i = 0; i < n; ++i) {
            const Component& c = m_components[i];
            double lp = std::log(VapourPressure(c, T) / P);
            if (lnPhi) lnPhi[i] = lp;
            if (x[i] > 0) g += x[i] * lp;
            if (enthalpy && x[i] != 0) h -= x[i] * VaporizationEnthalpy(c, T);
        }
        e.gDeparture = g;
        e.hDeparture = h;
        if (enthalpy && heatCapacity) {
            // d/dT of the vaporization enthalpy: five-point difference (error of order h^4)
            const double dt = 1e-4 * T;
            auto hdep = [&](double t) {
                double v = 0;
                for (size_t i = 0; i < n; ++i)
                    if (x[i] != 0) v -= x[i] * VaporizationEnthalpy(m_components[i], t);
                return v;
            };
            e.cpDeparture =
                (8.0 * (hdep(T + dt) - hdep(T - dt)) - (hdep(T + 2 * dt) - hdep(T - 2 * dt))) / (12.0 * dt);
        }
    } else {
        if (lnPhi) std::fill(lnPhi, lnPhi + n, 0.0);
    }
    return e;
}

// ---------------------------------------------------------------- cubic models

CubicFamily MakeCubicFamily(double delta1, double delta2, bool pengRobinson) {
    // At the critical point the cubic in Z has a triple root Zc. With u = d1 + d2 and w = d1 d2 the
    // coefficients of Z^2, Z and 1 give
    //   3 Zc = 1 - (u - 1) B,   3 Zc^2 = A + w B^2 - u B - u B^2,   Zc^3 = A B + w B^2 + w B^3;
    // eliminating A leaves f(B) = Zc^3 - 3 Zc^2 B - (u + w) B^2 - u B^3 = 0, whose root in (0, 1/3)
    // is Omega_b; Omega_a follows from the second condition. Newton in long double from the
    // van der Waals value converges to the last bit.
    const long double u = (long double)delta1 + delta2, w = (long double)delta1 * delta2;
    auto zc = [&](long double B) { return (1.0L - (u - 1.0L) * B) / 3.0L; };
    long double B = 0.125L;
    for (int it = 0; it < 100; ++it) {
        long double Z = zc(B), dZ = -(u - 1.0L) / 3.0L;
        long double f = Z * Z * Z - 3.0L * Z * Z * B - (u + w) * B * B - u * B * B * B;
        long double df =
            3.0L * Z * Z * dZ - 6.0L * Z * dZ * B - 3.0L * Z * Z - 2.0L * (u + w) * B - 3.0L * u * B * B;
        long double step = f / df;
        B -= step;
        if (std::fabs(step) <= 1e-19L * B) break;
    }
    const long double Z = zc(B);
    const long double A = 3.0L * Z * Z - w * B * B + u * B + u * B * B;
    return {delta1, delta2, double(A), double(B), pengRobinson};
}

CubicFamily PengRobinsonFamily() { return MakeCubicFamily(1.0 + std::sqrt(2.0), 1.0 - std::sqrt(2.0), true); }
CubicFamily SoaveRedlichKwongFamily() { return MakeCubicFamily(1.0, 0.0, false); }

CubicModel::CubicModel(std::vector<Component> components, const CubicFamily& family,
                       const std::vector<double>& kij)
    : m_components(std::move(components)), m_family(family) {
    const size_t n = m_components.size();
    m_kij = kij.empty() ? std::vector<double>(n * n, 0.0) : kij;
    m_q.resize(n * n);
    m_b.resize(n);
    m_m.resize(n);
    m_tc.resize(n);
    std::vector<double> ac(n);
    for (size_t i = 0; i < n; ++i) {
        const Component& c = m_components[i];
        const double w = c.omega;
        ac[i] = family.omegaA * kGasConstant * kGasConstant * c.tc * c.tc / c.pc;
        m_b[i] = family.omegaB * kGasConstant * c.tc / c.pc;
        if (family.pengRobinson)
            m_m[i] = w <= 0.491 ? 0.37464 + 1.54226 * w - 0.26992 * w * w
                                : 0.379642 + 1.48503 * w - 0.164423 * w * w + 0.016666 * w * w * w;
        else
            m_m[i] = 0.480 + 1.574 * w - 0.176 * w * w;
        m_tc[i] = c.tc;
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) m_q[i * n + j] = std::sqrt(ac[i] * ac[j]) * (1.0 - m_kij[i * n + j]);
}

namespace {

// Real roots of z^3 + c2 z^2 + c1 z + c0, sorted; returns the count. Where the cubic's discriminant
// allows three real roots, the outermost one is found by Halley's iteration from beyond it (at
// twice the distance of the local extrema from the inflection point, where no root lies farther
// out) and the other two, if real, from the deflated quadratic, each with a Newton step; no
// trigonometric functions are needed. With one real root, Cardano's formula with a single cube
// root, polished by Newton.
int CubicRoots(double c2, double c1, double c0, double roots[3]) {
    const double zi = -c2 / 3.0;  // the inflection point
    const double p = c1 - c2 * c2 / 3.0;
    const double q = 2.0 * c2 * c2 * c2 / 27.0 - c2 * c1 / 3.0 + c0;  // f(zi)
    const double disc = q * q / 4.0 + p * p * p / 27.0;
    if (disc > 0) {
        // t^3 + p t + q = 0 with t = z - zi: t = u + v, u v = -p/3; u from the sum without cancellation
        const double s = std::sqrt(disc);
        const double u = std::cbrt(q > 0 ? -q / 2.0 - s : -q / 2.0 + s);
        roots[0] = (u != 0 ? u - p / (3.0 * u) : 0.0) + zi;
    } else {
        // the local extrema lie at t = +-e; the outermost root lies within 2 e of zi, on the side
        // away from the sign of f(zi)
        const double e = std::sqrt(std::max(-p / 3.0, 0.0));
        if (e == 0) {
            roots[0] = roots[1] = roots[2] = zi;  // a triple root
            return 3;
        }
        double z = zi + (q > 0 ? -2.0 * e : 2.0 * e);
        for (int it = 0; it < 20; ++it) {
            const double f = ((z + c2) * z + c1) * z + c0;
            const double d1 = (3.0 * z + 2.0 * c2) * z + c1;
            const double d2 = 6.0 * z + 2.0 * c2;
            const double den = 2.0 * d1 * d1 - f * d2;
            const double step = den > 0 ? 2.0 * f * d1 / den : (d1 != 0 ? f / d1 : 0.0);
            z -= step;
            if (!(std::fabs(step) > 1e-15 * std::max(std::fabs(z), e))) break;
        }
        // deflate: f(z) = (z - z1)(z^2 + b z + c), c from the product of the roots (accurate when the
        // other two are small); the deflated quadratic tells better than the cubic's discriminant,
        // which cancels when two roots are small, whether those two are real
        const double b = c2 + z, c = z != 0 ? -c0 / z : c1 + z * b;
        const double dd = b * b - 4.0 * c;
        roots[0] = z;
        int count = 1;
        if (dd >= 0) {
            const double dq = std::sqrt(dd);
            const double h = -0.5 * (b + (b >= 0 ? dq : -dq));
            roots[1] = h;
            roots[2] = h != 0 ? c / h : 0.0;
            count = 3;
        }
        // a Newton step on each root of the quadratic, kept only where it lowers the residual (a
        // step at a near-double root would throw the root far off)
        for (int k = 1; k < count; ++k) {
            const double r = roots[k];
            const double f = ((r + c2) * r + c1) * r + c0;
            const double d = (3.0 * r + 2.0 * c2) * r + c1;
            if (f == 0 || d == 0) continue;
            const double rn = r - f / d;
            const double fn = ((rn + c2) * rn + c1) * rn + c0;
            if (std::fabs(fn) < std::fabs(f)) roots[k] = rn;
        }
        std::sort(roots, roots + count);
        return count;
    }
    double z = roots[0];
    for (int it = 0; it < 3; ++it) {
        const double f = ((z + c2) * z + c1) * z + c0;
        const double d = (3.0 * z + 2.0 * c2) * z + c1;
        if (d == 0) break;
        const double step = f / d;
        z -= step;
        if (std::fabs(step) < 1e-15 * std::fabs(z)) break;
    }
    roots[0] = z;
    return 1;
}

}  // namespace

PhaseEval CubicModel::Evaluate(double T, double P, const double* x, Root root, double* lnPhi, bool enthalpy,
                               bool heatCapacity) const {
    const size_t n = size();
    std::array<double, kMaxComponents> s, ds, psi;
    const bool cp = enthalpy && heatCapacity;
    const double RT = kGasConstant * T;
    double b = 0;
    for (size_t i = 0; i < n; ++i) {
        double sq = std::sqrt(T / m_tc[i]);
        s[i] = 1.0 + m_m[i] * (1.0 - sq);
        ds[i] = -m_m[i] * sq / (2.0 * T);
        b += x[i] * m_b[i];
    }
    double a = 0, dadt = 0, d2adt2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double* qi = &m_q[i * n];
        double sum = 0, dsum = 0;
        for (size_t j = 0; j < n; ++j) sum += qi[j] * s[j] * x[j];
        if (cp)
            for (size_t j = 0; j < n; ++j) dsum += qi[j] * ds[j] * x[j];
        psi[i] = s[i] * sum;  // sum_j x_j a_ij
        a += x[i] * psi[i];
        dadt += 2.0 * x[i] * ds[i] * sum;
        // s_i'' = -ds_i / (2 T)
        if (cp) d2adt2 += 2.0 * x[i] * (-ds[i] / (2.0 * T) * sum + ds[i] * dsum);
    }
    const double A = a * P / (RT * RT);
    const double B = b * P / RT;
    const double d1 = m_family.delta1, d2 = m_family.delta2;
    const double u = d1 + d2, w = d1 * d2;
    double roots[3];
    int count = CubicRoots((u - 1.0) * B - 1.0, A + w * B * B - u * B - u * B * B,
                           -(A * B + w * B * B + w * B * B * B), roots);
    // roots at or below B are not physical
    double valid[3];
    int nv = 0;
    for (int k = 0; k < count; ++k)
        if (roots[k] > B * (1.0 + 1e-12)) valid[nv++] = roots[k];
    if (nv == 0) valid[nv++] = B * (1.0 + 1e-9) + 1e-12;

    auto gres = [&](double Z) {
        double lr = std::log((Z + d1 * B) / (Z + d2 * B));
        return Z - 1.0 - std::log(Z - B) - A / (B * (d1 - d2)) * lr;
    };
    double Z;
    bool liquidLike;
    if (nv == 1) {
        // one root: the phase-identification parameter of Venkatarathnam and Oellrich tells a
        // liquid (above 1) from a vapour
        Z = valid[0];
        const double V = Z * RT / P;
        const double D = V * V + u * b * V + w * b * b;
        const double dD = 2.0 * V + u * b;
        const double vb = V - b;
        const double dPdV = -RT / (vb * vb) + a * dD / (D * D);
        const double d2PdV2 = 2.0 * RT / (vb * vb * vb) + a * (2.0 * D - 2.0 * dD * dD) / (D * D * D);
        const double dPdT = kGasConstant / vb - dadt / D;
        const double d2PdTdV = -kGasConstant / (vb * vb) + dadt * dD / (D * D);
        const double pip = V * (d2PdTdV / dPdT - d2PdV2 / dPdV);
        liquidLike = pip > 1.0;
    } else {
        double zl = valid[0], zv = valid[nv - 1];
        if (root == Root::Liquid) {
            Z = zl;
            liquidLike = true;
        } else if (root == Root::Vapour) {
            Z = zv;
            liquidLike = false;
        } else {
            liquidLike = gres(zl) < gres(zv);
            Z = liquidLike ? zl : zv;
        }
    }
    PhaseEval e;
    e.Z = Z;
    e.volume = Z * RT / P;
    e.liquidLike = liquidLike;
    const double lr = std::log((Z + d1 * B) / (Z + d2 * B));
    const double lzb = std::log(Z - B);
    e.gDeparture = Z - 1.0 - lzb - A / (B * (d1 - d2)) * lr;
    if (lnPhi) {
        const double f = A / (B * (d1 - d2)) * lr;
        for (size_t i = 0; i < n; ++i) {
            double bi = m_b[i] / b;
            lnPhi[i] = bi * (Z - 1.0) - lzb - f * (2.0 * psi[i] / a - bi);
        }
    }
    if (enthalpy) {
        const double c = (T * dadt - a) / (b * (d1 - d2));
        e.hDeparture = RT * (Z - 1.0) + c * lr;
    }
    if (cp) {
        const double c = (T * dadt - a) / (b * (d1 - d2));
        // dZ/dT from the cubic F(Z, A, B) = 0 with dA/dT = A (a'/a - 2/T), dB/dT = -B/T
        const double dA = A * (dadt / a - 2.0 / T), dB = -B / T;
        const double c2 = (u - 1.0) * B - 1.0, c1 = A + w * B * B - u * B - u * B * B;
        const double fZ = (3.0 * Z + 2.0 * c2) * Z + c1;
        const double fA = Z - B;
        const double fB =
            (u - 1.0) * Z * Z + (2.0 * w * B - u - 2.0 * u * B) * Z - (A + 2.0 * w * B + 3.0 * w * B * B);
        const double dZ = -(fA * dA + fB * dB) / fZ;
        const double dlr = (dZ + d1 * dB) / (Z + d1 * B) - (dZ + d2 * dB) / (Z + d2 * B);
        e.cpDeparture = kGasConstant * (Z - 1.0) + RT * dZ + T * d2adt2 / (b * (d1 - d2)) * lr + c * dlr;
    }
    return e;
}

std::vector<double> DefaultKij(ModelKind kind, const std::vector<Component>& components,
                               const Databank* source) {
    const size_t n = components.size();
    std::vector<double> kij(n * n, 0.0);
    if (kind == ModelKind::Ideal || kind == ModelKind::Nrtl) return kij;
    const Databank& bank = source ? *source : BuiltInDatabank();
    if (bank.kij.empty()) return kij;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const std::string& a = components[i].databank.empty() ? components[i].id : components[i].databank;
            const std::string& b = components[j].databank.empty() ? components[j].id : components[j].databank;
            if (a == b) continue;
            kij[i * n + j] = kij[j * n + i] = bank.DefaultKij(kind, a, b);
        }
    return kij;
}

NrtlParameters DefaultNrtl(const std::vector<Component>& components, const Databank* source) {
    const size_t n = components.size();
    NrtlParameters p{std::vector<double>(n * n, 0.0), std::vector<double>(n * n, 0.0),
                     std::vector<double>(n * n, 0.3)};
    const Databank& bank = source ? *source : BuiltInDatabank();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const std::string& a = components[i].databank.empty() ? components[i].id : components[i].databank;
            const std::string& b = components[j].databank.empty() ? components[j].id : components[j].databank;
            if (a == b) continue;
            if (auto d = bank.DefaultNrtl(a, b)) {
                p.a[i * n + j] = d->a12, p.b[i * n + j] = d->b12;
                p.a[j * n + i] = d->a21, p.b[j * n + i] = d->b21;
                p.alpha[i * n + j] = p.alpha[j * n + i] = d->alpha;
            }
        }
    return p;
}

namespace {

Result<void*> CheckComponents(const std::vector<Component>& components) {
    const size_t n = components.size();
    if (n == 0) return MakeError(Status::InvalidInput, "no components");
    if (n > kMaxComponents)
        return MakeError(Status::InvalidInput, "too many components (" + std::to_string(n) + ", at most " +
                                                   std::to_string(kMaxComponents) + ")");
    for (const Component& c : components)
        if (!(c.tc > 0 && c.pc > 0 && c.mw > 0))
            return MakeError(Status::InvalidInput, "component " + c.id + " lacks critical constants");
    return static_cast<void*>(nullptr);
}

}  // namespace

Result<Model> MakeNrtlModel(const std::vector<Component>& components, ModelKind vapour,
                            const std::vector<double>& vapourKij, const NrtlParameters& given) {
    if (auto c = CheckComponents(components); !c) return c.error();
    const size_t n = components.size();
    NrtlParameters p =
        given.a.empty() && given.b.empty() && given.alpha.empty() ? DefaultNrtl(components) : given;
    if (p.a.size() != n * n || p.b.size() != n * n || p.alpha.size() != n * n)
        return MakeError(Status::InvalidInput, "NRTL parameter matrices of the wrong size");
    for (size_t i = 0; i < n * n; ++i) {
        if (!std::isfinite(p.a[i]) || !std::isfinite(p.b[i]) || !std::isfinite(p.alpha[i]))
            return MakeError(Status::InvalidInput, "NRTL parameters must be finite");
        if (i % (n + 1) != 0 && !(p.alpha[i] > 0 && p.alpha[i] < 1))
            return MakeError(Status::InvalidInput, "NRTL alpha must lie between 0 and 1");
    }
    for (size_t i = 0; i < n; ++i) p.a[i * n + i] = p.b[i * n + i] = 0.0;
    std::optional<CubicModel> cubic;
    if (vapour == ModelKind::PengRobinson || vapour == ModelKind::SoaveRedlichKwong) {
        auto m = MakeModel(vapour, components, vapourKij);
        if (!m) return m.error();
        cubic = std::get<CubicModel>(m->variant());
    } else if (vapour != ModelKind::Ideal) {
        return MakeError(Status::InvalidInput, "the vapour of NRTL is IDEAL, PENG-ROB or RK-SOAVE");
    } else if (!vapourKij.empty()) {
        for (double v : vapourKij)
            if (v != 0)
                return MakeError(Status::InvalidInput, "kij apply to a cubic vapour, not to an ideal gas");
    }
    return Model(ModelKind::Nrtl, NrtlModel(components, std::move(p), std::move(cubic)));
}

Result<Model> MakeModel(ModelKind kind, const std::vector<Component>& components,
                        const std::vector<double>& given) {
    if (kind == ModelKind::Nrtl) return MakeNrtlModel(components, ModelKind::Ideal, given);
    const size_t n = components.size();
    const std::vector<double> kij =
        given.empty() && n <= kMaxComponents ? DefaultKij(kind, components) : given;
    if (n == 0) return MakeError(Status::InvalidInput, "no components");
    if (n > kMaxComponents)
        return MakeError(Status::InvalidInput, "too many components (" + std::to_string(n) + ", at most " +
                                                   std::to_string(kMaxComponents) + ")");
    if (!kij.empty() && kij.size() != n * n)
        return MakeError(Status::InvalidInput, "kij matrix of the wrong size");
    for (size_t i = 0; i < n && !kij.empty(); ++i)
        for (size_t j = 0; j < n; ++j) {
            const double v = kij[i * n + j];
            if (!std::isfinite(v) || std::fabs(v) >= 1.0)
                return MakeError(Status::InvalidInput, "kij must lie between -1 and 1");
            if (i == j && v != 0)
                return MakeError(Status::InvalidInput,
                                 "kij of " + components[i].id + " with itself must be 0");
            if (v != kij[j * n + i]) return MakeError(Status::InvalidInput, "kij matrix is not symmetric");
        }
    for (const Component& c : components)
        if (!(c.tc > 0 && c.pc > 0 && c.mw > 0))
            return MakeError(Status::InvalidInput, "component " + c.id + " lacks critical constants");
    switch (kind) {
    case ModelKind::Ideal: return Model(kind, IdealModel(components));
    case ModelKind::PengRobinson: return Model(kind, CubicModel(components, PengRobinsonFamily(), kij));
    case ModelKind::SoaveRedlichKwong:
        return Model(kind, CubicModel(components, SoaveRedlichKwongFamily(), kij));
    case ModelKind::Nrtl: break;
    }
    return MakeError(Status::InvalidInput, "unknown model");
}

Result<Model> MakeModel(const Problem& problem, const std::string& optionSet) {
    const OptionSet* set = problem.FindOptionSet(optionSet.empty() ? problem.global.optionSet : optionSet);
    if (!set) return MakeError(Status::UnknownComponent, "option set '" + optionSet + "' is not defined");
    const size_t n = problem.components.size();
    const ModelKind cubic = set->model == ModelKind::Nrtl ? set->vapour : set->model;
    std::vector<double> kij = DefaultKij(cubic, problem.components);
    for (const BinaryParameter& p : set->kij) {
        int i = problem.ComponentIndex(p.id1), j = problem.ComponentIndex(p.id2);
        if (i < 0 || j < 0) return MakeError(Status::UnknownComponent, "kij names an unknown component");
        if (i == j)
            return MakeError(Status::InvalidInput,
                             "kij names " + p.id1 + " twice: a pair needs two components");
        kij[i * n + j] = kij[j * n + i] = p.kij;
    }
    if (set->model != ModelKind::Nrtl) return MakeModel(set->model, problem.components, kij);
    NrtlParameters nrtl = DefaultNrtl(problem.components);
    for (const NrtlBinary& p : set->nrtl) {
        const int i = problem.ComponentIndex(p.name1), j = problem.ComponentIndex(p.name2);
        if (i < 0 || j < 0 || i == j)
            return MakeError(Status::UnknownComponent, "nrtl names an unknown component or one twice");
        nrtl.a[i * n + j] = p.a12, nrtl.b[i * n + j] = p.b12;
        nrtl.a[j * n + i] = p.a21, nrtl.b[j * n + i] = p.b21;
        nrtl.alpha[i * n + j] = nrtl.alpha[j * n + i] = p.alpha;
    }
    return MakeNrtlModel(problem.components, set->vapour, kij, nrtl);
}

}  // namespace thermo
