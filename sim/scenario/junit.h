// A scenario's verdict as JUnit XML, the report CI dashboards read (GitLab,
// Jenkins, GitHub's test reporters): one test suite holding one test case,
// the scenario, with a <failure> per failed step.
#pragma once

#include <string>

#include "scenario/scenario_runner.h"

namespace tm4c {

std::string junitXml(const ScenarioRunner& runner);

}  // namespace tm4c
