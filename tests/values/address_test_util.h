// Helpers shared by the address tests: a fixture that makes a target record
// of a chosen type current, and a probe that runs a call and returns the key
// it raised ("" when it returned).
#pragma once

#include "tests/fakehost/fake_host.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/values/address_model.h"

#include <gtest/gtest.h>

#include <string>

class AddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBF_InitCommandLine();
        MSG_Clear();
        for (int i = 0; i < MSG_PARAMETERS; ++i)
            MSG_SetParameter(i, "");
    }
    void TearDown() override { PAR_SetTargetRecord(&PAR_SharedTargetRecord); }

    // Makes a target of the type current, with the type's own table (for
    // type 1 the given variant table).
    void UseTarget(uint32_t type, uint32_t variant = 1)
    {
        record = {};
        record.type = type;
        record.table = type == 1 ? PAR_TypeOneTable(variant) : PAR_AccessClassRowsOfType(type);
        record.highestOffset = 0xFFFFFFFF;
        record.highestOffset64 = ~uint64_t{0};
        PAR_SetTargetRecord(&record);
    }

    // Runs f; the key of the error it raised, or "" when it returned.
    template <typename F>
    static std::string Raised(F f)
    {
        try {
            f();
        } catch (const ErrUnwind &e) {
            return e.key;
        }
        return "";
    }

    TargetAddressRecord record{};
    fakehost::FakeHost host;
};
