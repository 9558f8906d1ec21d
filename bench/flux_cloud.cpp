// flux_cloud URL TOKEN: one chat through the cloud provider, as the agent makes it, against
// fixture_cloud; prints the size of the answer read from the event stream.
#include <iostream>

#include "velquin/cloud/fournisseur_cloud.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage : flux_cloud URL JETON\n";
    return 2;
  }
  using velquin::support::Json;
  velquin::cloud::VelquinCloudProvider fournisseur({.base_url = argv[1], .token = argv[2], .timeout = 60.0});
  try {
    const Json reponse =
        fournisseur.chat("glm-5.3", Json::array({{{"role", "user"}, {"content", "flux"}}}), {});
    std::cout << reponse["message"]["content"].get_ref<const std::string&>().size() << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
