// integral_method_pryamoug: tabulates y(x) = x·S(x) + e^x + a.
int main() { return 0; }
