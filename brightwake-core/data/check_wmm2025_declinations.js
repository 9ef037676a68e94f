// Prints magvar's declinations at the places and dates the core's WMM test uses, for comparing
// (or refreshing) that test's table:  node check_wmm2025_declinations.js path/to/magvar/package
const path = require('path');
const { calculateMagVarForDecimalYear } = require(path.resolve(process.argv[2] || 'package'));
const places = [
  [2025.0, 0, 0], [2025.5, 51.5, -0.13], [2026.2, 40.7, -74.0], [2027.0, -33.9, 151.2],
  [2027.7, 60.2, 24.9], [2028.3, -45.0, 170.0], [2028.9, 35.7, 139.7], [2029.5, 64.1, -21.9],
  [2029.99, -54.8, -68.3], [2026.8, 80.0, 0.0], [2025.1, -70.0, 120.0], [2028.0, 21.3, -157.9],
];
for (const [year, lat, lon] of places) {
  console.log(`{${year}, ${lat}, ${lon}, ${calculateMagVarForDecimalYear(year, lat, lon, 0)}},`);
}
