/*
 * Registers the dataset classes and starts the packet engine before each test, then offers a small
 * in-memory table to work on. The caller owns the returned dataset.
 */
#pragma once
// Shared set-up of the client dataset tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_dataset/client_dataset.h"
#include "platform/db/tests/dataset_fixture.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/field_kinds.h"
#include "platform/text.h"

class CdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
  }
  // ID integer, NAME string(20), AGE integer, opened, with three rows.
  std::unique_ptr<TClientDataSet> People(bool Rows = true) {
    auto ds = std::make_unique<TClientDataSet>(nullptr);
    ds->FieldDefs()->Add("ID", ftInteger);
    ds->FieldDefs()->Add("NAME", ftString, 20);
    ds->FieldDefs()->Add("AGE", ftInteger);
    ds->CreateDataSet();
    // The appends go into the change log, so a test that needs an unchanged base merges first. The
    // cursor is left on Anna.
    if (Rows) {
      ds->AppendRecord({1, "Anna", 30});
      ds->AppendRecord({2, "Boris", 25});
      ds->AppendRecord({3, RU("Вера"), 41});
      ds->First();
    }
    return ds;
  }
};
