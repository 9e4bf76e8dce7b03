// Stands in for a subsystem that has no sources yet, so its library can still be linked.
namespace fernwalk { int empty_subsystem_anchor = 0; }
