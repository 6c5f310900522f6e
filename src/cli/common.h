#pragma once
// Helpers shared by the verbs of lirn-header.
