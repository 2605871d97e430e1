// Shared helpers of the engine tests: the shipped databank and models built from it by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/thermo/Thermo.h"

namespace thermo::testing {

inline const Databank& Bank() {
    static const Databank bank = [] {
        auto b = LoadDatabank(QO_THERMO_DATABANK);
        if (!b) throw std::runtime_error(b.message());
        return b.value();
    }();
    return bank;
}

inline std::vector<Component> Components(const std::vector<std::string>& names) {
    std::vector<Component> out;
    for (const std::string& n : names) {
        const Component* c = Bank().Find(n);
        if (!c) throw std::runtime_error("no databank component " + n);
        out.push_back(*c);
    }
    return out;
}

inline Model MakeTestModel(ModelKind kind, const std::vector<std::string>& names) {
    auto m = MakeModel(kind, Components(names));
    if (!m) throw std::runtime_error(m.message());
    return m.value();
}

}  // namespace thermo::testing
