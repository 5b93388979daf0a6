// TMemDataSet moved into the platform_db library (platform/db/memory_dataset.cpp).
// Other folders' test programs still list this file among their sources, so it
// stays as an empty unit until those lines are dropped.
